// The DOS run time's answer to a used-up stack: the message on standard
// output and the end of the program, without the exit handlers (so pending
// pipes are not fed, but their temporary files go). The streams are flushed
// first so that what the script wrote is not lost.
#include "platform/platform.h"
#include <cstdio>
#include <unistd.h>

void plat_stack_overflow() {
    fflush(nullptr);
    static const char msg[] = "Stack overflow!\r\n";
    (void)!write(1, msg, sizeof msg - 1);
    plat_temp_remove_all();
    _exit(1);
}
