// `local($x) = @_` and its kin, one plain variable given an array's first
// element in a scalar context: the list assignment's one-step form, shared
// by its short routine and by a call that does a body's head at entry.
#pragma once
#include <cstdint>

#include "compiler/tree/expr.h"
#include "exec/run/eval.h"
#include "exec/run/save.h"
#include "values/array.h"
#include "values/narrow.h"
#include "values/stab.h"
#include "values/str.h"

// The one variable of such an assignment when it takes its value in one
// step; none for a magical scalar, which goes the whole way (that reads it
// once).
inline STR *lone_target_of(STAB *var) {
    STR *only = stab_scalar(var);
    if (!only || (stab_slots(var)->sym_flags & SYMF_MAGIC_SCALAR) || only->link || only->state == SS_FREED ||
        only->state == SS_WHOLE_ARRAY || only->state == SS_WHOLE_HASH)
        return nullptr;
    return only;
}
inline STR *lone_target(const EXPR *left) { return lone_target_of(left->arg[1].p.stab); }

// One plain variable in a scalar (`local($n) = @_`, a call's first step)
// is do_assign's work for it alone, which sets no magic and so neither the
// localizing nor the id state matters; its value is the count of the right
// side.
inline int16_t lone_assign_from(EXPR *e, STR *only, STAB *from_array, int16_t sp, SAVED_NUMBER *saved = nullptr) {
    sp = int16_of(sp + 1);
    if (sp > stack->max) exec_stack_room(sp);
    ARRAY *ar = stab_array(from_array);
    if (!ar) ar = stab_array(sym_ensure_array(from_array));
    int32_t count = ar->fill + 1;
    STR *from = count > 0 ? ar->items[0] : &str_undef_value;
    if (e->flags & EF_LOCAL) {
        if (!saved || !save_number_copy(only, from, saved)) save_scalar_copy(only, from);
    } else {
        str_copy(only, from);
    }
    STR *result = e->result;
    str_set_number(result, count);
    stack->items[sp] = result;
    return sp;
}
inline int16_t lone_assign(EXPR *e, STR *only, int16_t sp) {
    return lone_assign_from(e, only, e->arg[2].p.expr->arg[1].p.stab, sp);
}

// Does that assignment in a scalar context, its value at sp + 1, when its
// variable (var) takes the one-step way, a number saved into `saved` where
// it can be; false (nothing done) otherwise. var and from are the
// assignment's own symbols, which the caller kept.
inline bool call_head_assign(EXPR *e, STAB *var, STAB *from, int16_t sp, SAVED_NUMBER *saved) {
    STR *only = lone_target_of(var);
    if (!only) return false;
    lone_assign_from(e, only, from, sp, saved);
    return true;
}
