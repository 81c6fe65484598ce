// Stand-ins for functions of modules not built yet, enough for the
// tokenizer and its tests. Each goes when the real one lands. They are
// weak, so a real definition elsewhere in the core wins without a clash at
// link time.
#define PENDING __attribute__((weak))
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/expr.h"
#include "compiler/spat.h"
#include "compiler/toke.h"
#include "pending/front_pending.h"
#include "values/array.h"
#include "values/hash.h"
#include "values/stab.h"
#include "values/str.h"

// values/search.cpp
PENDING char *text_dup(const char *text) { return strdup(text); }
PENDING void bm_build(STR *s, int fold) {
    if (s) s->flags |= SF_SKIPTAB | (fold ? SF_FOLDTAB : 0);
}

// regex/compile.cpp: no pattern program yet; the header fields are empty.
PENDING REGEXP *rx_compile(char *, char *, int) { return nullptr; }
PENDING STR *rx_start_string(REGEXP *) { return nullptr; }
PENDING STR **rx_must_string(REGEXP *) {
    static STR *none;
    none = nullptr;
    return &none;
}
PENDING bool rx_anchored(REGEXP *) { return false; }

// compiler constructors (expression building and folding)
PENDING EXPR *expr_operand4;
PENDING EXPR *expr_operand5;
PENDING EXPR *expr_new_item(uint16_t kind, void *pointer) {
    EXPR *e = expr_alloc(1);
    e->opcode = O_ITEM;
    e->arg[1].kind = kind;
    e->arg[1].p.any = pointer;
    return e;
}
PENDING EXPR *expr_new_op(uint16_t opcode, int n, EXPR *o1, EXPR *o2, EXPR *o3) {
    EXPR *e = expr_alloc(n);
    e->opcode = opcode;
    EXPR *ops[3] = {o1, o2, o3};
    for (int i = 1; i <= n && i <= 3; i++) {
        EXPR *o = ops[i - 1];
        if (!o) continue;
        if (o->opcode == O_ITEM && o->count == 1 && direct_operand_kinds[o->arg[1].kind & A_KIND_MASK]) {
            e->arg[i] = o->arg[1];
            expr_free_node(o);
        } else {
            e->arg[i].kind = A_EXPR;
            e->arg[i].p.expr = o;
        }
    }
    return e;
}
PENDING EXPR *expr_new_match(uint16_t opcode, EXPR *target, SPAT *spat) {
    EXPR *e = expr_new_op(opcode, 2, target, nullptr, nullptr);
    e->arg[2].kind = A_SPAT | A_DEFERRED;
    e->arg[2].p.spat = spat;
    if ((opcode == O_SUBST || opcode == O_NSUBST) && e->arg[1].kind == A_STAB) e->arg[1].kind = A_LVAL;
    return e;
}
PENDING EXPR *expr_to_lvalue(EXPR *e) {
    if (e->arg[1].kind == A_STAB) e->arg[1].kind = A_LVAL;
    return e;
}
PENDING void expr_release(EXPR *e) { expr_free_node(e); }

// Formats: the body is skipped up to its "." line; no fields are built.
PENDING FMTFIELD *lex_read_format() {
    for (;;) {
        char *line = lex_pos;
        if (line >= lex_buf_end) {
            if (!lex_stream || !lex_read_script_line(lex_linestr, lex_stream, false)) return nullptr;
            lex_set_buf_end();
            lex_pos = lex_token_start = lex_prev_token_start = lex_linestr->buf;
            continue;
        }
        char *nl = static_cast<char *>(memchr(line, '\n', static_cast<size_t>(lex_buf_end - line)));
        char *end = nl ? nl + 1 : lex_buf_end;
        if (line[0] == '.' && (end - line == 1 || line[1] == '\n')) return nullptr;
        lex_pos = end;
    }
}
