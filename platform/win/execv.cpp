// The Windows build cannot replace itself with another program.
#include "platform/platform.h"

int plat_execv(const char *, char *const[]) {
    plat_errno = 14;
    return -1;
}

int plat_execvp(const char *, char *const[]) {
    plat_errno = 14;
    return -1;
}

int plat_execl(const char *, const char *, const char *, const char *) {
    plat_errno = 14;
    return -1;
}
