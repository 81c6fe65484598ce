// Arbitrary script text through the compiler only (-c).
#include <string>

#include "tests/fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_run_script(std::string(reinterpret_cast<const char *>(data), size), "", "-c");
    return 0;
}
