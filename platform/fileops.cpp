// File-system and descriptor calls of the operators, with the error number
// mapped into the run time's numbering on failure.
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {
int checked(int r) {
    if (r < 0) plat_set_errno_from_host();
    return r < 0 ? -1 : r;
}
}  // namespace

int plat_file_exists(const char *path) {
    struct stat st;
    return checked(stat(path, &st)) == 0;
}
int plat_rename(const char *from, const char *to) { return checked(rename(from, to)); }
int plat_mkdir(const char *path) { return checked(mkdir(path, 0777)); }
int plat_rmdir(const char *path) { return checked(rmdir(path)); }
int plat_isatty(int fd) { return isatty(fd) ? 1 : 0; }
int plat_fileno(FILE *f) { return fileno(f); }
long plat_read(int fd, char *buf, unsigned long count) {
    long r = read(fd, buf, count);
    if (r < 0) plat_set_errno_from_host();
    return r;
}
long plat_write(int fd, const char *buf, unsigned long count) {
    long r = write(fd, buf, count);
    if (r < 0) plat_set_errno_from_host();
    return r;
}
// Text and binary mode are the same here.
int plat_setmode_binary(int fd) { return fd >= 0 ? 0 : -1; }
