// Where the machine stack ends, for the core's stack guard.
#include "platform/platform.h"
#include <pthread.h>
#include <sys/resource.h>

namespace {
constexpr size_t kMargin = 256 * 1024;           // room left for the fatal path
// Also the floor for a large or unlimited stack: runaway recursion must end
// here, as "Stack overflow!", before the 16-bit save stack of its calls fills.
// The smallest call (`sub f { &f; }`) takes about 250 bytes of machine stack
// and fills the save stack at about 16,000 levels.
constexpr size_t kMaxBudget = 3u * 1024 * 1024;

// A stack limit this large leaves the full budget below any start-up frame:
// the arguments and environment take at most a quarter of it. Knowing that
// spares the thread library's scan of the process's memory map at start.
bool plenty_of_stack() {
    struct rlimit rl;
    if (getrlimit(RLIMIT_STACK, &rl) != 0) return false;
    if (rl.rlim_cur == RLIM_INFINITY) return true;
    rlim_t usable = rl.rlim_cur - rl.rlim_cur / 4;
    return usable > kMaxBudget + 2 * kMargin;
}
}  // namespace

char *plat_stack_floor() {
    char *here = static_cast<char *>(__builtin_frame_address(0));
    if (plenty_of_stack()) return here - kMaxBudget;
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
