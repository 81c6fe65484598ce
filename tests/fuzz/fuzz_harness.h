// Shared by the fuzz targets: a run of the interpreter inside the fuzzer's
// process. The fuzz platform's plat_exit throws FUZZ_EXIT, so a fatal error
// or the end of a script comes back here instead of ending the process.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct FUZZ_EXIT {
    int status;
};

// Runs the interpreter as the command line would: voskdos [switch] s.vk,
// with the script text in s.vk and the input as standard input, both in a
// scratch directory the run may change at will. Output is discarded, or
// goes to the file FUZZ_OUT names (to look at what one input does).
void fuzz_run_script(const std::string &script, const std::string &input, const char *switches);

// Quotes text as a single-quoted literal.
std::string fuzz_quote(const std::string &text);
