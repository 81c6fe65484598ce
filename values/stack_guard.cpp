#include "values/stack_guard.h"

#include <cstdint>

#include "platform/platform.h"
#include "values/messages.h"

namespace {
char *const kFloorUnset = reinterpret_cast<char *>(UINTPTR_MAX);
}  // namespace

char *stack_floor = kFloorUnset;

void stack_guard_init() { stack_floor = plat_stack_floor(); }

void stack_guard_below(char *frame) {
    if (stack_floor == kFloorUnset) {
        stack_guard_init();
        if (frame >= stack_floor) return;
    }
    stack_overflowed();
}

// voskdos ends in plat_stack_overflow; vosk comes back and stops with a fatal
// message of the same text (inside an eval, that eval's error).
void stack_overflowed() {
    plat_stack_overflow();
    err_fatal("Stack overflow!\r\n");
}
