// The operand stacking that a call and a return share: the call's own
// routine in the subroutine module and the evaluator's return both use it.
#pragma once
#include <cstdint>

#include "compiler/tree/expr.h"
#include "exec/run/eval.h"
#include "values/array.h"
#include "values/magic.h"
#include "values/narrow.h"
#include "values/str.h"

inline void call_stack_room(int16_t ix) {
    if (ix > stack->max) exec_stack_room(ix);
}

// The operands of a node whose second operand carries its values: the
// first (a deferred name or none) is stacked as the undefined value, the
// second evaluated as the general pass evaluates an A_EXPR, A_STAB or
// A_NULL operand. arglast gets the tops after each.
[[gnu::always_inline]] inline int16_t call_operands(EXPR *e, int16_t sp, int16_t *arglast) {
    arglast[0] = sp;
    call_stack_room(int16_of(sp + 2));
    sp = int16_of(sp + 1);
    stack->items[sp] = &str_undef_value;
    arglast[1] = sp;
    EXPR_SLOT *a = &e->arg[2];
    switch (a->kind) {
    case A_EXPR:
        sp = expr_eval(a->p.expr, (a->flags & AF_LIST) ? G_ARRAY : G_SCALAR, sp);
        call_stack_room(int16_of(sp + 1));
        break;
    case A_STAB:
        sp = int16_of(sp + 1);
        stack->items[sp] = mg_symbol_scalar(a->p.stab);
        break;
    default:  // A_NULL
        sp = int16_of(sp + 1);
        stack->items[sp] = &str_undef_value;
        break;
    }
    arglast[2] = sp;
    return sp;
}
