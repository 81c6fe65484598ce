#include "platform/platform.h"
#include <cstdio>
#include <unistd.h>

// The console-window library ends a finished script at once: the streams are
// flushed, but no exit handler runs (pending write pipes are not fed).
void plat_end_of_script(int status) {
    fflush(nullptr);
    _exit(status & 0xFF);
}
