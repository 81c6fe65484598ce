#include "values/stack_guard.h"
#include "platform/platform.h"
#include "values/messages.h"

char *stack_floor = nullptr;

void stack_guard_init() { stack_floor = plat_stack_floor(); }

// voskdos ends in plat_stack_overflow; vosk comes back and stops with a fatal
// message of the same text (inside an eval, that eval's error).
void stack_overflowed() {
    plat_stack_overflow();
    err_fatal("Stack overflow!\r\n");
}
