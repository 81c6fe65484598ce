// Platform stand-ins for the fuzz targets: the end of a run comes back to
// the fuzzer as a FUZZ_EXIT, and no program is ever started, so every input
// runs inside the fuzzer's own process.
#include <cstdio>

#include "platform/platform.h"
#include "tests/fuzz/fuzz_harness.h"

void plat_exit(int status) {
    plat_run_exit_handlers();
    fflush(nullptr);
    throw FUZZ_EXIT{status & 0xFF};
}

void plat_abort() {
    fflush(nullptr);
    throw FUZZ_EXIT{3};
}

void plat_end_of_script(int status) { plat_exit(status); }

// No process creation: "no such program" for every request.
int plat_spawno_init(const char *, unsigned) { return 0; }
int plat_spawnvp(int, const char *, char *const[]) {
    plat_errno = 2;
    return -1;
}
int plat_spawnl(int, const char *, const char *, ...) {
    plat_errno = 2;
    return -1;
}
int plat_system(const char *) {
    plat_errno = 2;
    return -1;
}
int plat_execv(const char *, char *const[]) {
    plat_errno = 2;
    return -1;
}
int plat_execvp(const char *, char *const[]) {
    plat_errno = 2;
    return -1;
}
int plat_execl(const char *, const char *, const char *, const char *) {
    plat_errno = 2;
    return -1;
}

void plat_stack_overflow() {
    fflush(nullptr);
    throw FUZZ_EXIT{1};
}
