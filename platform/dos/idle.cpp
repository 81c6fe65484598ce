// One turn of the sleep loop in the DOS build: nothing here; the caller
// gives the processor away through the DOS idle calls.
#include "platform/platform.h"

int plat_sleep_turn() { return 0; }
