// sprintf, pack and unpack with arbitrary templates and values: the input
// is the template, then, behind the first NUL byte, the values separated by
// \001 bytes. The same bytes are also unpacked as packed data.
#include <string>

#include "tests/fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string all(reinterpret_cast<const char *>(data), size);
    size_t nul = all.find('\0');
    std::string templ = all.substr(0, nul);
    std::string values = nul == std::string::npos ? "" : all.substr(nul + 1);
    std::string script = "$t = " + fuzz_quote(templ) + ";\n$d = " + fuzz_quote(values) +
                         ";\n@v = split(/\\001/, $d);\n"
                         // Each in an eval of its own, so a rejected template stops only its part.
                         "eval '@w = unpack($t, $d); print @w;';\n"
                         "eval '$s = sprintf($t, @v); print $s;';\n"
                         "eval '$n = sprintf($t, 1, -1, 65535, 4294967296, 1e300, -0.5, \\'x\\'); print $n;';\n"
                         "eval '$p = pack($t, @v); print $p; @u = unpack($t, $p); print @u;';\n";
    fuzz_run_script(script, "", nullptr);
    return 0;
}
