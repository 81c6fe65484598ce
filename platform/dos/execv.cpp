// execv for the DOS build: the host's, after flushing our streams.
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"

int plat_execv(const char *path, char *const argv[]) {
    fflush(nullptr);
    execv(path, argv);
    plat_set_errno_from_host();
    return -1;
}
