// The Windows run time does not check the stack; the core's guard then
// raises a fatal error of its own.
#include "platform/platform.h"

void plat_stack_overflow() {}
