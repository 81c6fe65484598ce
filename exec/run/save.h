// The save stack: the old state of whatever a running scope changes for a
// while (`local` values, arrays and hashes, loop aliases, interpreter
// pointers, symbols to release, call frames). A scope records the fill index
// when it starts and calls restorelist with it when it ends; entries are
// undone newest first.
#pragma once
#include <cstdint>

#include "values/array.h"

struct STR;
struct STAB;
struct ARRAY;
struct HASH;

// Save kinds, kept in each entry's `state` byte.
enum : uint8_t {
    SAVE_SCALAR = 0,       // the scalar pair: the variable, then a copy of its value
    SAVE_LIST = 1,         // a copy carrying a front offset (also half of a pair)
    SAVE_ARRAY = 2,
    SAVE_HASH = 3,
    SAVE_INT = 4,
    SAVE_LONG = 5,
    SAVE_VALUE_PTR = 6,
    SAVE_POINTER = 7,
    SAVE_STAB_DESTROY = 8,
    SAVE_CALL_FRAME = 9,
    SAVE_STACK_PTR = 10,
    SAVE_NODES = 11,       // node values without text, kept in the node area (save_list)
    SAVE_NUMBER = 12,      // a scalar without text: the variable and its number in one entry
};

// The save stack (an owning ARRAY); its fill index is the save level.
extern ARRAY *savestack;

// Pushes an entry. Every call pushes several, so the common case (room
// left, the slot emptied by the last pop) skips ary_append's checks.
void save_push_slow(STR *entry);
inline void save_push(STR *entry) {
    int16_t i = static_cast<int16_t>(savestack->fill + 1);
    if (i > savestack->fill && i <= savestack->max && !savestack->items[i]) {
        savestack->items[i] = entry;
        savestack->fill = i;
        return;
    }
    save_push_slow(entry);
}
// Creates the save stack with room for 64 entries (start-up).
void save_init();

void save_scalar(STR *s);
// save_scalar(var), then str_copy(var, src): `local($n) = @_` at the head
// of a subroutine, a number into a number in one step.
void save_scalar_copy(STR *var, STR *src);
// A scalar's saved number kept off the save stack, by whoever undoes it
// in its place: a call's frame keeps the one its body's head makes local.
struct SAVED_NUMBER {
    STR *var;  // none when nothing is saved
    STR_NUM num;
    uint16_t bm_rare_pos;
    uint8_t num_ok;
};

// A value with no text, glob or static record: a number, a foreach counter
// or nothing, saved by its number alone.
inline bool save_by_number(const STR *s) { return !s->flags && !s->is_glob && s != &str_undef_value; }
// A number to copy into such a variable, each other's value untouched.
inline bool save_number_into_number(const STR *var, const STR *src) {
    return save_by_number(var) && src && var != src && !src->flags && src->num_ok && !src->is_glob;
}
// str_copy's number into a variable without text
inline void save_copy_number(STR *var, const STR *src) {
    var->num.number = src->num.number;
    var->num_ok = 1;
    var->state = SS_PLAIN;
}
// Puts a saved number back into a variable that holds no text, as a
// take-over of a number copy would leave it, each keeping its buffer.
inline void save_put_number(STR *var, const STR_NUM &num, uint8_t num_ok, uint16_t bm_rare_pos,
                            uint16_t length) {
    var->num = num;
    var->num_ok = num_ok;
    var->length = length;
    var->state = SS_PLAIN;
    var->bm_rare_pos = bm_rare_pos;
}

// save_scalar_copy of a number into a variable holding a number, with the
// old number put in saved; false, with nothing done, for other values.
inline bool save_number_copy(STR *var, STR *src, SAVED_NUMBER *saved) {
    if (!save_number_into_number(var, src)) return false;
    saved->var = var;
    saved->num = var->num;
    saved->num_ok = var->num_ok;
    saved->bm_rare_pos = var->bm_rare_pos;
    save_copy_number(var, src);
    return true;
}
// Puts a saved number back as restorelist would, and clears saved.
void save_number_put_back_slow(SAVED_NUMBER *saved);
inline void save_number_put_back(SAVED_NUMBER *saved) {
    STR *var = saved->var;
    if (var->flags || var->is_glob || var->state == SS_OFFSET || var->link) {
        save_number_put_back_slow(saved);
        return;
    }
    saved->var = nullptr;
    save_put_number(var, saved->num, saved->num_ok, saved->bm_rare_pos, 0);
}
ARRAY *save_array(STAB *s);
HASH *save_hash(STAB *s);
void save_int(int16_t *addr);
void save_long(int32_t *addr);
void save_value_ptr(STR **addr);
void save_pointer(void **addr);
void save_stab_destroy(STAB *s);
void save_stack_ptr(ARRAY **addr);
// Saves vec[1] .. vec[last] (a to-save array) as pairs and restarts their
// foreach counters.
void save_list(STR **vec, int16_t last);
// The variable a SAVE_NUMBER entry puts its number back into.
STR *save_number_var(const STR *entry);
// The variables a SAVE_NODES entry holds in the node area, for a sweep.
void save_nodes_held(const STR *entry, STR ***vars, long *count, long *stride);
// Undoes the entries above level.
void restorelist(int16_t level);

// The exit of a call: restores what a kind-9 entry's frame recorded (current
// statement, call frame, recursion depth, @_). Provided by the
// subroutine-call module; the entry stays with its frame slot.
void sub_frame_exit(STR *entry);
