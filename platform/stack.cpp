// Where the machine stack ends, for the core's stack guard.
#include "platform/platform.h"
#include <pthread.h>

namespace {
constexpr size_t kMargin = 256 * 1024;           // room left for the fatal path
constexpr size_t kMaxBudget = 256u * 1024 * 1024; // an unlimited stack still gets a floor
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
