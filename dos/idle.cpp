// Giving the processor away once: DOS idle, then the multiplex call that
// releases the time slice to a multitasking host when DOS 3 or later has an
// INT 2Fh handler. Only the DOS build has it.
#include "dos/dos.h"
#include "platform/platform.h"

void os_idle() {
    plat_int28();
    if (plat_dos_major_version() >= 3 && plat_int2f_present()) plat_int2f_release_slice();
}
