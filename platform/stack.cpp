// Where the machine stack ends, for the core's stack guard.
#include "platform/platform.h"
#include <pthread.h>

namespace {
constexpr size_t kMargin = 256 * 1024;           // room left for the fatal path
// Also the floor for a large or unlimited stack: runaway recursion must end
// here, as "Stack overflow!", before the 16-bit save stack of its calls fills.
constexpr size_t kMaxBudget = 4u * 1024 * 1024;
}

char *plat_stack_floor() {
    char *here = static_cast<char *>(__builtin_frame_address(0));
    pthread_attr_t attr;
    void *addr = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        if (pthread_attr_getstack(&attr, &addr, &size) != 0) addr = nullptr;
        pthread_attr_destroy(&attr);
    }
    char *low = static_cast<char *>(addr);
    if (!low || low >= here) return here - 1024 * 1024;
    size_t room = static_cast<size_t>(here - low);
    size_t budget = room > 2 * kMargin ? room - kMargin : room / 2;
    if (budget > kMaxBudget) budget = kMaxBudget;
    return here - budget;
}
