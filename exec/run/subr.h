// Subroutine calls: the call frame that every running call (and every
// signal handler) keeps in a save-stack entry, and the calls themselves.
#pragma once
#include <cstdint>

struct STR;
struct STAB;
struct CMD;
struct ARRAY;
struct SUBR;

// One active call, living in the buffer of a save-stack entry of kind
// SAVE_CALL_FRAME; the frames chain through `prev`.
struct CALL_FRAME {
    SUBR *sub;          // what runs (the debugger routine for a debugger call)
    STAB *stab;         // the name the script called
    CALL_FRAME *prev;   // the current call frame before this call
    CMD *caller;        // the caller's current statement
    ARRAY *saved_args;  // @_ before the call
    ARRAY *new_args;    // this call's @_ (over the stacked arguments), or none
    int32_t depth;      // the subroutine's recursion depth before this call
    int16_t wantarray;  // 0 scalar, 1 list
    uint8_t hasargs;    // a new @_ was made
};

// NULL at the top level.
extern CALL_FRAME *call_frame_current;

// Pushes a frame for a call of sub through the name stab: a save-stack entry
// that restorelist undoes. The frame becomes the current one.
CALL_FRAME *sub_frame_push(SUBR *sub, STAB *stab, int context, int hasargs);
// Raises the depth of the frame's subroutine; on a recursive entry warns
// about deep recursion (-w, at exactly 100) and saves the values the body
// keeps across the inner call.
void sub_enter_depth(CALL_FRAME *f);
