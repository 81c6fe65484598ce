// Stand-ins until the modules that own these land; each is replaced (and
// deleted here) by the real routine.
#include "pending/found_pending.h"
#include "values/messages.h"
#include "values/str.h"
#include "compiler/expr.h"

// Replaced by compiler/expr.cpp: frees an interpolation template's list.
void expr_release(EXPR *) {}

// Replaced by values/magic.cpp: carries an assignment into the state.
void mg_set(STR *, STR *) {}

// Replaced once symbols exist: the scalar of sym_lookup("@", 1).
STR *msg_eval_error_target() {
    static STR *at = nullptr;
    if (!at) at = str_alloc(0);
    return at;
}
