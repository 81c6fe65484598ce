// Arbitrary script text compiled and run. The input is the script, then,
// behind the first NUL byte, what the script reads from standard input.
#include <string>

#include "tests/fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string all(reinterpret_cast<const char *>(data), size);
    size_t nul = all.find('\0');
    std::string script = all.substr(0, nul);
    std::string input = nul == std::string::npos ? "" : all.substr(nul + 1);
    fuzz_run_script(script, input, nullptr);
    return 0;
}
