// The run time's exit and abort. Exit handlers run newest first (the
// emulated pipes are fed there), then the streams are flushed.
#include "platform/platform.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    // The DOS run time ends its line with CR LF; the Windows one shows the
    // text in a message box, which here is a line on standard error.
    const char *msg = plat_build_kind() == 'D' ? "Abnormal program termination\r\n" : "Abnormal program termination\n";
    (void)!write(2, msg, strlen(msg));
    _exit(3);
}
