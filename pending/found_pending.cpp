// Stand-ins until the modules that own these land; each is replaced (and
// deleted here) by the real routine.
#include "pending/found_pending.h"
#include "values/messages.h"
#include "values/str.h"
#include "compiler/expr.h"

// Replaced by compiler/expr.cpp: frees an interpolation template's list.
void expr_release(EXPR *) {}


