// The Windows build starts no program: the kit's calls fail with
// PLAT_ENOSERVICE (whose text is empty) and do nothing.
#include "platform/platform.h"

int plat_spawno_init(const char *, unsigned) { return 0; }

int plat_spawnvp(int, const char *, char *const[]) {
    plat_errno = PLAT_ENOSERVICE;
    return -1;
}

int plat_spawnl(int, const char *, const char *, ...) {
    plat_errno = PLAT_ENOSERVICE;
    return -1;
}

int plat_system(const char *) {
    plat_errno = PLAT_ENOSERVICE;
    return -1;
}
