// Format pictures and their values lines: the input is the body of a format
// (pictures and values lines, ended by "." or by the end of the script),
// then, behind the first NUL byte, the values of $a, $b, $c and @x,
// separated by \001 bytes. The format is compiled and written.
#include <string>

#include "tests/fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string all(reinterpret_cast<const char *>(data), size);
    size_t nul = all.find('\0');
    std::string body = all.substr(0, nul);
    std::string values = nul == std::string::npos ? "" : all.substr(nul + 1);
    std::string script = "@x = split(/\\001/, " + fuzz_quote(values) + ");\n($a, $b, $c) = @x;\n"
                         "write;\n$~ = 'OTHER';\nwrite;\n"
                         "format STDOUT =\n" + body + "\n.\nformat OTHER =\n" + body + "\n.\n";
    fuzz_run_script(script, "", nullptr);
    return 0;
}
