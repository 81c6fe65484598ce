// Descriptors and file calls for the handle operators. The status of an
// open descriptor takes the DOS shape plat_stat gives a name.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <utime.h>

#include "platform/platform.h"
#include "platform/read_ahead.h"

namespace {
// Each wrapper makes one host call and, when it fails, has plat_set_errno_from_host convert errno
// before another call can change it. Descriptor and path calls then return -1, stream calls a null
// FILE.
int checked(int r) {
    if (r < 0) plat_set_errno_from_host();
    return r < 0 ? -1 : r;
}
}  // namespace

int plat_open(const char *path, int access) {
    // Without O_CREAT a missing file is an error; an access other than 1 or 2 opens read-only.
    int flags = access == 1 ? O_WRONLY : access == 2 ? O_RDWR : O_RDONLY;
    return checked(open(path, flags));
}
int plat_close(int fd) { return checked(close(fd)); }
int plat_dup(int fd) { return checked(dup(fd)); }
int plat_dup2(int fd, int target) { return checked(dup2(fd, target)); }
FILE *plat_fdopen(int fd, const char *mode) {
    FILE *f = fdopen(fd, mode);
    if (!f) plat_set_errno_from_host();
    return f;
}
// Just the exact mode "r" gets the wider read-ahead; "rb" and "r+" do not.
FILE *plat_fopen(const char *path, const char *mode) {
    FILE *f = fopen(path, mode);
    if (!f) plat_set_errno_from_host();
    else if (mode[0] == 'r' && !mode[1]) read_ahead::widen(f);
    return f;
}

// Also lengthens a shorter file, with zero bytes, and leaves the file position alone.
int plat_chsize(int fd, int32_t size) { return checked(ftruncate(fd, size)); }
int plat_unlink(const char *path) { return checked(unlink(path)); }

int plat_chmod(const char *path, int mode) {
    struct stat sb;
    if (stat(path, &sb) != 0) {
        plat_set_errno_from_host();
        return -1;
    }
    mode_t m = sb.st_mode & 07777;
    // Of mode, 0x80 alone counts: with it 0444 becomes 0644, without it 0664 becomes 0444.
    m = (mode & 0x80) ? (m | S_IWUSR) : (m & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
    return checked(chmod(path, m));
}

int plat_utime(const char *path, int32_t atime, int32_t mtime) {
    struct utimbuf t;
    t.actime = atime;
    t.modtime = mtime;
    return checked(utime(path, &t));
}
