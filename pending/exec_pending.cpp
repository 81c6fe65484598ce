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

// File and handle operators.
int io_eof(STAB *s) {
    IOREC *io = s ? stab_io(s) : nullptr;
    if (!io || !io->ifp) return 1;
    int c = getc(io->ifp);
    if (c == EOF) return 1;
    ungetc(c, io->ifp);
    return 0;
}
int32_t io_tell(STAB *) { exec_not_built("io_tell"); }
int io_seek(STAB *, int32_t, int16_t) { exec_not_built("io_seek"); }
int16_t io_control(unsigned, STAB *, int16_t, STR *) { exec_not_built("io_control"); }
IO_STAT_CACHE io_stat_cache;
int16_t io_stat_list(STR *, EXPR *, int, int16_t *) { exec_not_built("io_stat_list"); }
int16_t io_stat_for_test(EXPR *, STR *) { exec_not_built("io_stat_for_test"); }
int16_t io_lstat_for_test(EXPR *, STR *) { exec_not_built("io_lstat_for_test"); }
STR *io_text_or_binary(EXPR *, STR *) { exec_not_built("io_text_or_binary"); }
int16_t io_truncate(STR *, EXPR *, int, int16_t *) { exec_not_built("io_truncate"); }
int io_exec_list(STR *, int16_t *) { exec_not_built("io_exec_list"); }
int io_exec_string(const char *) { exec_not_built("io_exec_string"); }
int16_t io_directory_op(unsigned, STAB *, int, int16_t *) { exec_not_built("io_directory_op"); }
int16_t io_apply_to_files(unsigned, int16_t *) { exec_not_built("io_apply_to_files"); }
int io_mode_allows(int, int) { exec_not_built("io_mode_allows"); }

// Printing: the value's text (a symbol as "*" and its qualified name), the
// list with $, between the items and $\ after it.
int io_print_value(STR *value, FILE *stream) {
    if (!stream) {
        if (opt_warn) err_warn("print to unopened file");
        plat_errno = 6;
        return 0;
    }
    if (!value) return 1;
    if (mg_ofmt && *mg_ofmt && ((value->num_ok && value->num.number != 0) ||
                                (!value->num_ok && str_is_numeric(value) && str_number(value) != 0))) {
        fprintf(stream, mg_ofmt, str_number(value));
        return !ferror(stream);
    }
    if (stab_is_glob(value)) {
        STR *name = str_alloc(0);
        sym_value_qualified_name(name, value);
        fputc('*', stream);
        fwrite(name->buf, 1, name->length, stream);
        str_release(name);
        return !ferror(stream);
    }
    uint32_t len = str_length(value);
    if (len == 0) return 1;
    if (fwrite(str_text(value), 1, len, stream) != len) return 0;
    return !ferror(stream);
}

int io_print_list(EXPR *e, FILE *stream, int16_t *arglast) {
    if (!stream) {
        if (opt_warn) err_warn("print to unopened file");
        plat_errno = 6;
        return 0;
    }
    if (e->opcode == O_PRINTF) {
        do_sprintf(e->result, arglast[2] - arglast[1], stack->items + arglast[1] + 1);
        return io_print_value(e->result, stream);
    }
    for (int16_t k = static_cast<int16_t>(arglast[1] + 1); k <= arglast[2]; k++) {
        if (k > arglast[1] + 1 && mg_ofs_length && fwrite(mg_ofs, 1, mg_ofs_length, stream) != mg_ofs_length) return 0;
        if (!io_print_value(stack->items[k], stream)) return 0;
    }
    if (mg_ors_length && fwrite(mg_ors, 1, mg_ors_length, stream) != mg_ors_length) return 0;
    return 1;
}

