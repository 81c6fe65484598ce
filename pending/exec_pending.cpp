// Stand-ins for the routines and state that the executor and evaluator call
// but whose modules have not landed: each is replaced (and deleted here) by
// the module named above it. Operators whose routine is not built yet end
// the run through exec_not_built, so each module replaces its own entries.
// A few stand-ins do the plain part of their job (printing, opening a file
// by name, the <> files) so that scripts can print and read meanwhile.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/expr.h"
#include "exec/eval.h"
#include "exec/ops.h"
#include "pending/back_pending.h"
#include "pending/exec_pending.h"
#include "platform/platform.h"
#include "values/array.h"
#include "values/magic.h"
#include "values/messages.h"
#include "values/stab.h"
#include "values/str.h"

void exec_not_built(const char *routine) { err_fatal("%s is not built yet", routine); }

// Subroutine calls.

// Pattern operators.

// The eval driver.

