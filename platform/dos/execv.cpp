// execv for the DOS build: the host's, after flushing our streams.
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "platform/platform.h"

int plat_execv(const char *path, char *const argv[]) {
    fflush(nullptr);
    execv(path, argv);
    plat_set_errno_from_host();
    return -1;
}

int plat_execvp(const char *file, char *const argv[]) {
    fflush(nullptr);
    execvp(file, argv);
    plat_set_errno_from_host();
    return -1;
}

// The DOS system has no POSIX shell: its name is never found there.
int plat_execl(const char *path, const char *arg0, const char *arg1, const char *arg2) {
    if (std::string_view(path) == "/bin/sh") {
        plat_errno = PLAT_ENOENT;
        return -1;
    }
    fflush(nullptr);
    execl(path, arg0, arg1, arg2, static_cast<char *>(nullptr));
    plat_set_errno_from_host();
    return -1;
}
