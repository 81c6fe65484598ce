// Guard against machine-stack exhaustion in recursive routines (the matcher,
// the executor, the evaluator, subroutine calls, the parser's actions): each
// calls stack_check() on entry, which ends the run in a controlled way well
// before the real stack would overflow.
#pragma once

// The lowest frame address allowed. Until the first check sets it from the
// platform it lies above every frame, so the check itself is one compare.
extern char *stack_floor;
[[noreturn]] void stack_overflowed();
void stack_guard_init();
// A frame below the floor: the first check's, which sets the floor, or one
// past it, which ends the run.
void stack_guard_below(char *frame);

inline void stack_check() {
    char *frame = static_cast<char *>(__builtin_frame_address(0));
    if (frame < stack_floor) [[unlikely]] stack_guard_below(frame);
}
