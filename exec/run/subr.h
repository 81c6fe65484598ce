// Subroutine calls: the call frame that every running call (and every
// signal handler) keeps in a slot of its depth, and the calls themselves.
#pragma once
#include <cstdint>

#include "exec/run/save.h"

struct STR;
struct STAB;
struct CMD;
struct ARRAY;
struct SUBR;
struct EXPR;

// One call's frame. Frames sit in slots by call depth, each a save-stack
// entry of kind SAVE_CALL_FRAME with the frame in its buffer, made once
// and pushed again by every call at that depth: the entry is the marker
// restorelist ends the call at (and, for a body whose head the call did
// itself, where its `local` is undone). The frames of running calls chain through
// `prev`.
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
    SAVED_NUMBER head;  // what the call's `local($x) = @_` at entry saved, put back as the call ends
    // The slot's own, kept from call to call:
    int32_t index;      // the slot's call depth, 0 for a call from the top level
    ARRAY *kept_args;   // the @_ the last call at this depth ended with, for the next
};

// NULL at the top level.
extern CALL_FRAME *call_frame_current;
// The scalar result the last call handed back as its caller's newest
// temporary (a record made once, for that hand-back); a return may take it
// again for its own copy while it is still the newest.
extern STR *call_handed;

// Pushes a frame for a call of sub through the name stab: the next slot's
// entry goes on the save stack, for restorelist to end the call. The frame
// becomes the current one.
CALL_FRAME *sub_frame_push(SUBR *sub, STAB *stab, int context, int hasargs);
// A call of the subroutine e names, as do_subr makes it, for a call node
// whose arguments are one operand: they are evaluated above sp first.
int16_t sub_call_short(EXPR *e, int gimme, int16_t sp);
// Raises the depth of the frame's subroutine; on a recursive entry warns
// about deep recursion (-w, at exactly 100) and saves the values the body
// keeps across the inner call.
void sub_enter_depth(CALL_FRAME *f);
