#include "platform/platform.h"

// The DOS run time ends a finished script like any other exit.
void plat_end_of_script(int status) { plat_exit(status); }
