// The report of a failed invariant check (values/check.h).
#include "values/check.h"

#include <cstdio>
#include <cstdlib>

// Defined in every build, so that a checking and a plain object file can
// be linked together.
[[noreturn]] void check_failed(const char *file, int line, const char *condition) {
    std::fprintf(stderr, "%s:%d: invariant failed: %s\n", file, line, condition);
    std::abort();
}
