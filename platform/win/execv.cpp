// The Windows build cannot replace itself with another program.
#include "platform/platform.h"

int plat_execv(const char *, char *const[]) {
    plat_errno = PLAT_ENOSERVICE;
    return -1;
}

int plat_execvp(const char *, char *const[]) {
    plat_errno = PLAT_ENOSERVICE;
    return -1;
}

int plat_execl(const char *, const char *, const char *, const char *) {
    plat_errno = PLAT_ENOSERVICE;
    return -1;
}
