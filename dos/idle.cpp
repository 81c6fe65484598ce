// Giving the processor away once: DOS idle, then the multiplex call that
// releases the time slice to a multitasking host when DOS 3 or later has an
// INT 2Fh handler. The sleep loop makes these calls on every turn that the
// platform leaves to it, which is every turn of the DOS build.
#include "dos/dos.h"
#include "platform/platform.h"

void os_idle() {
    plat_int28();
    if (plat_dos_major_version() >= 3 && plat_int2f_present()) plat_int2f_release_slice();
}
