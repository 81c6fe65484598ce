// ARRAY: the growable vector of STR pointers behind every @ variable, the
// result stack, the save stack and a subroutine's @_.
#pragma once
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
STR *ary_get(ARRAY *ar, int16_t index, int lvalue);
int ary_put(ARRAY *ar, int16_t index, STR *value);
void ary_append(ARRAY *ar, STR *value);
STR *ary_take_last(ARRAY *ar);
STR *ary_take_first(ARRAY *ar);
void ary_prepend_slots(ARRAY *ar, int16_t count);
int16_t ary_last_index(ARRAY *ar);
void ary_set_last_index(ARRAY *ar, int16_t index);
void ary_empty(ARRAY *ar);
// Asked before an owning array releases an element it drops; true means a
// borrower (a foreach alias) still reads the element and has taken it over.
extern bool (*ary_borrowed)(STR *s);
void ary_destroy(ARRAY *ar);

// The result stack: a non-owning ARRAY of borrowed STR pointers. Every
// routine pushes above the top it was given and returns the new top; in
// scalar context exactly one value, at top + 1. The evaluator owns it.
extern ARRAY *stack;
