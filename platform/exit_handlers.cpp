// The run time's exit handlers, run newest first (the emulated pipes are fed
// there).
#include "platform/platform.h"

namespace {
constexpr int kMaxHandlers = 32;
void (*handlers[kMaxHandlers])();
int handler_count = 0;
}  // namespace

void plat_atexit(void (*fn)()) {
    if (handler_count < kMaxHandlers) handlers[handler_count++] = fn;
}

bool plat_run_exit_handlers() {
    bool ran = handler_count > 0;
    while (handler_count > 0) {
        void (*fn)() = handlers[--handler_count];
        fn();
    }
    return ran;
}
