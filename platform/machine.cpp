// The DOS machine services both builds call directly: drive selection (one
// drive, C, always current), chdir and device control.
#include "platform/platform.h"
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kOnlyDrive = 3;  // C:
}

void plat_set_drive(int) {}  // no other drive exists to become current
int plat_get_drive() { return kOnlyDrive; }

int plat_chdir(const char *path) {
    if ((path[0] == 'C' || path[0] == 'c') && path[1] == ':') path += 2;
    if (chdir(path) != 0) {
        plat_set_errno_from_host();
        return -1;
    }
    return 0;
}

// Device control over the Linux descriptors. Subfunctions served: 0 and 1
// (device information), 6 and 7 (input and output status), 8 and 9
// (removable and remote drive), 10 (remote handle). The others fail with
// DOS error 1 (invalid function).
namespace {

enum : uint16_t {
    DOS_BAD_FUNCTION = 1,
    DOS_ACCESS_DENIED = 5,
    DOS_BAD_HANDLE = 6,
    DOS_BAD_DRIVE = 15,
};

void fail(PLAT_REGS &r, uint16_t code) {
    r.carry = true;
    r.ax = code;
}

bool is_null_device(const struct stat &sb) {
    struct stat nul;
    return stat("/dev/null", &nul) == 0 && sb.st_rdev == nul.st_rdev && S_ISCHR(sb.st_mode);
}

// The device-information word: bit 7 a device; for devices bit 0 console
// input, 1 console output, 2 NUL, 6 not at end of input; for files the
// drive (0 = A) in bits 0 to 5.
uint16_t device_info(int fd, const struct stat &sb) {
    if (S_ISREG(sb.st_mode) || S_ISDIR(sb.st_mode)) return kOnlyDrive - 1;
    uint16_t w = 0x80C0;
    if (isatty(fd)) w |= 0x0013;
    if (is_null_device(sb)) w |= 0x0004;
    return w;
}

bool ready(int fd, short events) {
    struct pollfd p = {fd, events, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & events);
}

bool drive_ok(uint16_t bl) { return bl == 0 || bl == kOnlyDrive; }

}  // namespace

void plat_int21_44(PLAT_REGS &r) {
    r.carry = false;
    uint8_t sub = uint8_t(r.ax & 0xFF);
    int fd = r.bx;
    struct stat sb;
    bool handle_sub = sub <= 7 || sub == 10;
    if (handle_sub && fstat(fd, &sb) != 0) {
        fail(r, DOS_BAD_HANDLE);
        return;
    }
    switch (sub) {
    case 0:
        r.dx = device_info(fd, sb);
        r.ax = 0;
        return;
    case 1:
        // Only a device's information can be set, and only its low byte.
        if (!(device_info(fd, sb) & 0x80)) return fail(r, DOS_ACCESS_DENIED);
        if (r.dx & 0xFF00) return fail(r, DOS_BAD_FUNCTION);
        r.ax = 0;
        return;
    case 6:
        if (S_ISREG(sb.st_mode)) {
            off_t at = lseek(fd, 0, SEEK_CUR);
            r.ax = (at >= 0 && at < sb.st_size) ? 0xFF : 0x00;
        } else {
            r.ax = ready(fd, POLLIN) ? 0xFF : 0x00;
        }
        return;
    case 7:
        if (S_ISREG(sb.st_mode)) r.ax = 0xFF;
        else r.ax = ready(fd, POLLOUT) ? 0xFF : 0x00;
        return;
    case 8:
        if (!drive_ok(r.bx & 0xFF)) return fail(r, DOS_BAD_DRIVE);
        r.ax = 1;  // fixed disk
        return;
    case 9:
        if (!drive_ok(r.bx & 0xFF)) return fail(r, DOS_BAD_DRIVE);
        r.dx = 0;  // local: bit 12 clear
        r.ax = 0;
        return;
    case 10:
        r.dx = (device_info(fd, sb) & 0x80) ? 0x0080 : uint16_t(kOnlyDrive - 1);  // bit 15 clear: local
        r.ax = 0;
        return;
    default:
        fail(r, DOS_BAD_FUNCTION);
    }
}
