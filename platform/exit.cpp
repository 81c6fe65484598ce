// The run time's exit and abort. Exit handlers run newest first (the
// emulated pipes are fed there), then the streams are flushed.
#include "platform/platform.h"
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
constexpr int kMaxHandlers = 32;
void (*handlers[kMaxHandlers])();
int handler_count = 0;
}

void plat_atexit(void (*fn)()) {
    if (handler_count < kMaxHandlers) handlers[handler_count++] = fn;
}

void plat_exit(int status) {
    while (handler_count > 0) {
        void (*fn)() = handlers[--handler_count];
        fn();
    }
    fflush(nullptr);
    _exit(status & 0xFF);
}

void plat_abort() {
    fflush(nullptr);
    static const char msg[] = "Abnormal program termination\n";
    (void)!write(2, msg, sizeof msg - 1);
    _exit(3);
}
