// Small DOS services: chdir that also switches the drive, sleeping while
// giving the processor away, device control behind ioctl, and the ids of a
// system without users (all 0; the host's ids are never touched).
#include "dos/dos.h"
#include "platform/platform.h"
#include "platform/chars.h"
#include "values/magic.h"
#include "values/narrow.h"
#include "values/signal.h"
#include <ctime>

void (*os_sleep_hook)() = nullptr;

int os_select_drive(int drive) {
    plat_set_drive(drive);
    return plat_get_drive() == drive ? 0 : -1;
}

int os_chdir(const char *path) {
    char c = path[0];
    if (c != '\0' && path[1] == ':' && chr_is_alpha(c)) {
        int drive = (c >= 'a' ? c - 'a' + 'A' : c) - 64;
        if (os_select_drive(drive) != 0) {
            plat_errno = PLAT_ENODEV;
            return -1;
        }
        if (path[2] == '\0') return 0;
    }
    return plat_chdir(path);
}

void os_sleep(uint16_t seconds) {
    int32_t end = int32_of(static_cast<long long>(std::time(nullptr)) + seconds);
    while (int32_of(std::time(nullptr)) < end) {
        if (!plat_sleep_turn()) os_idle();
        if (os_sleep_hook) os_sleep_hook();
    }
}

namespace {
// DOS error code -> run-time error number (37 and 23 are numbers the run
// time has no text for).
int errno_of_dos(uint16_t code) {
    switch (code) {
    case 1: case 12: case 13: case 15: return PLAT_EINVAL;
    case 2: case 3: return PLAT_ENOENT;
    case 4: return PLAT_EMFILE;
    case 5: return 37;
    case 6: return PLAT_EBADF;
    case 8: return PLAT_ENOMEM;
    case 17: return PLAT_EXDEV;
    case 18: return 23;
    default: return 0;
    }
}
}  // namespace

int16_t os_ioctl(int fd, int16_t request, char *text, int32_t number) {
    PLAT_REGS r{};
    uint8_t sub = uint8_t(request & 15);
    r.ax = uint16_t(0x4400 | sub);
    r.bx = uint16_of(fd);
    r.cx = uint16_of(request >> 4);
    if (text) r.ds_dx = text;
    else r.dx = uint16_of(number);
    plat_int21_44(r);
    if (r.carry) {
        plat_errno = errno_of_dos(r.ax);
        return -1;
    }
    switch (sub) {
    case 0: case 9: case 10: return int16_of(r.dx);
    case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 14: return int16_of(r.ax);
    default: return 0;
    }
}

int os_get_uid() { return 0; }
int os_get_euid() { return 0; }
int os_get_gid() { return 0; }
int os_get_egid() { return 0; }
int os_set_uid(int id) { return id == 0 ? 0 : -1; }
int os_set_gid(int id) { return id == 0 ? 0 : -1; }
int os_startup_hook() { return 0; }
