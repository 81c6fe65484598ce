// The run time's exit and abort. Exit runs the exit handlers, then flushes
// the streams.
#include "platform/platform.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

void plat_exit(int status) {
    plat_run_exit_handlers();
    fflush(nullptr);
    _exit(status & 0xFF);
}

void plat_abort() {
    fflush(nullptr);
    // The DOS run time ends its line with CR LF; the Windows one shows the
    // text in a message box, which here is a line on standard error.
    const char *msg = plat_build_kind() == 'D' ? "Abnormal program termination\r\n" : "Abnormal program termination\n";
    (void)!write(2, msg, strlen(msg));
    plat_temp_remove_all();  // no exit handler runs, but no temporary file stays
    _exit(3);
}
