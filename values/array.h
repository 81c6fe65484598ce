// ARRAY: the growable vector of STR pointers behind every @ variable, the
// result stack, the save stack and a subroutine's @_.
#pragma once
#include <cstddef>
#include <cstdint>
#include "values/str.h"

struct STR;
struct STAB;

// owns bit
enum : uint8_t { AF_OWNS = 0x01 };

struct ARRAY {
    STR **items;     // slot of element 0 inside the vector
    STR **base;      // start of the allocated vector; items - base is the front slack
    STR *lenvar;     // the $#name value: carries a '#' MAGIC naming the owner symbol
    int16_t max;     // highest index the vector has room for, from items; -1 when empty
    int16_t fill;    // index of the last element; -1 when empty
    uint8_t owns;    // AF_OWNS: the array releases what it overwrites or clears
};

ARRAY *ary_create(STAB *owner);
// Non-owning array over a copy of vec (count entries), used for @_.
ARRAY *ary_wrap_list(STAB *owner, int32_t count, STR **vec);
// Puts a call's arguments (count of them, 0 to the vector's room) in ar's
// vector as its elements: one pass, no library calls. Borrowed elements
// must keep their buffers: no assignment may steal them.
inline void ary_borrow_into(ARRAY *ar, int32_t count, STR **vec) {
    STR **slots = ar->base;
    for (int32_t i = 0; i < count; i++) {
        STR *v = vec[i];
        if (v) v->flags &= static_cast<uint8_t>(~SF_TEMP);
        slots[i] = v;
    }
    if (count == 0) slots[0] = nullptr;
    ar->items = slots;
    ar->max = ar->fill = static_cast<int16_t>(count - 1);
}
// The same in kept, an @_ that ary_unwrap handed back from an earlier call
// (or none: a new one), so a call at the same depth reuses record, vector
// and $# value. Inline for the common call: arguments that fit the vector,
// a $# value nobody read.
void ary_destroy(ARRAY *ar);
ARRAY *ary_rewrap_list_slow(ARRAY *kept, STAB *owner, int32_t count, STR **vec);
inline ARRAY *ary_rewrap_list(ARRAY *kept, STAB *owner, int32_t count, STR **vec) {
    if (!kept || count < 1 || count > (kept->items - kept->base) + kept->max + 1)
        return ary_rewrap_list_slow(kept, owner, count, vec);
    STR *len = kept->lenvar;
    if (len->flags || len->is_glob || !len->link || len->link->magic_kind != '#')
        return ary_rewrap_list_slow(kept, owner, count, vec);
    len->num_ok = 0;
    len->link->num.owner = owner;
    ary_borrow_into(kept, count, vec);
    return kept;
}
// The end of an @_ that ary_rewrap_list made: the array when it can serve
// the next call (it still borrows, its vector is small), else it is
// destroyed and the result is none.
constexpr long kAryKeptSlots = 64;  // a larger vector goes back to the heap
inline ARRAY *ary_unwrap(ARRAY *ar) {
    if (!(ar->owns & AF_OWNS) && ar->base && (ar->items - ar->base) + ar->max + 1 <= kAryKeptSlots) return ar;
    ary_destroy(ar);
    return nullptr;
}
STR *ary_get(ARRAY *ar, int16_t index, int lvalue);
int ary_put(ARRAY *ar, int16_t index, STR *value);
void ary_append(ARRAY *ar, STR *value);
STR *ary_take_last(ARRAY *ar);
STR *ary_take_first(ARRAY *ar);
void ary_prepend_slots(ARRAY *ar, int16_t count);
int16_t ary_last_index(ARRAY *ar);
void ary_set_last_index(ARRAY *ar, int16_t index);
void ary_empty(ARRAY *ar);
// What owning arrays (and hashes, for their values) let go of. While a
// script runs the executor turns `deferring` on: a dropped value may still
// be read through the result stack, an alias, @_ or the save stack, so it
// waits on this list until the executor finds nothing holding it. Otherwise
// it is released at once. The list has no 16-bit bound.
struct ARY_DROPPED {
    STR **items;
    size_t count;
    size_t room;
    bool deferring;
};
extern ARY_DROPPED ary_dropped;
void ary_dropped_grow();
inline void ary_drop(STR *s) {
    if (!ary_dropped.deferring) {
        str_release(s);
        return;
    }
    if (!s) return;
    if (ary_dropped.count == ary_dropped.room) ary_dropped_grow();
    ary_dropped.items[ary_dropped.count++] = s;
}
void ary_destroy(ARRAY *ar);

// The result stack: a non-owning ARRAY of borrowed STR pointers. Every
// routine pushes above the top it was given and returns the new top; in
// scalar context exactly one value, at top + 1. The evaluator owns it.
extern ARRAY *stack;
