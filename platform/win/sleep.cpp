// The Windows build sleeps by yielding to other tasks (KERNEL's Yield); here
// a 10 ms sleep stands for it. There are no DOS idle calls in this build.
#include "platform/platform.h"
#include <time.h>

int plat_sleep_turn() {
    struct timespec ts = {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
    return 1;
}
