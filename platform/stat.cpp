// The run time's stat and the process number. The status record
// has the DOS shape: the drive as device, inode 0, and only the mode bits a
// DOS file system can give (a plain file is never executable).
#include "platform/platform.h"
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int16_t kDriveC = 2;  // 0 = A:

// A host status record in the DOS shape.
void dos_shape(const struct stat &sb, PLAT_STAT *st) {
    uint16_t mode;
    if (S_ISDIR(sb.st_mode)) mode = PLAT_MODE_DIR | PLAT_MODE_READ | PLAT_MODE_EXEC;
    else if (S_ISREG(sb.st_mode))
        mode = uint16_t(PLAT_MODE_REG | PLAT_MODE_READ | ((sb.st_mode & S_IWUSR) ? PLAT_MODE_WRITE : 0));
    else mode = PLAT_MODE_CHR | PLAT_MODE_READ | PLAT_MODE_WRITE;
    st->dev = st->rdev = kDriveC;
    st->ino = 0;
    st->mode = mode;
    st->nlink = 1;
    st->uid = st->gid = 0;
    st->size = int32_t(sb.st_size);
    st->atime = int32_t(sb.st_atime);
    st->mtime = int32_t(sb.st_mtime);
    st->ctime = int32_t(sb.st_ctime);
}
}  // namespace

int plat_stat(const char *path, PLAT_STAT *st) {
    struct stat sb;
    if (stat(path, &sb) != 0) {
        plat_set_errno_from_host();
        return -1;
    }
    dos_shape(sb, st);
    return 0;
}

int plat_fstat(int fd, PLAT_STAT *st) {
    struct stat sb;
    if (fstat(fd, &sb) != 0) {
        plat_set_errno_from_host();
        return -1;
    }
    dos_shape(sb, st);
    return 0;
}

int plat_process_id() { return int(getpid()); }
