// The Windows build cannot replace itself with another program.
#include "platform/platform.h"

int plat_execv(const char *, char *const[]) {
    plat_errno = 14;
    return -1;
}
