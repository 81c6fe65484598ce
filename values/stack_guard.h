// Guard against machine-stack exhaustion in recursive routines (the matcher,
// the executor, the evaluator, subroutine calls, the parser's actions): each
// calls stack_check() on entry, which ends the run in a controlled way well
// before the real stack would overflow.
#pragma once

extern char *stack_floor;  // set on first use from the platform
[[noreturn]] void stack_overflowed();
void stack_guard_init();

inline void stack_check() {
    if (!stack_floor) stack_guard_init();
    if (static_cast<char *>(__builtin_frame_address(0)) < stack_floor) stack_overflowed();
}
