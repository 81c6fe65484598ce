// The DOS idle interrupts, present under both programs (Windows 3.x runs on
// DOS). INT 28h has nothing to wake here; the time-slice release (INT 2Fh,
// AX = 1680h) is a 10 ms sleep, so a sleeping script leaves the processor to
// others.
#include "platform/platform.h"
#include <time.h>

void plat_int28() {}
int plat_dos_major_version() { return 5; }
int plat_int2f_present() { return 1; }

void plat_int2f_release_slice() {
    struct timespec ts = {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
}
