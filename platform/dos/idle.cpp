// One turn of the sleep loop in the DOS build: give the processor away.
#include "platform/platform.h"
#include "dos/dos.h"

void plat_sleep_turn() { os_idle(); }
