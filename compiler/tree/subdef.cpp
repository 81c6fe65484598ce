// Subroutine definition and the call-saving scan. The compiled body is
// shared by every activation and each expression node keeps its value in
// one STR, so a recursive call would overwrite values its caller still
// needs: the scan collects the node STRs that are computed before a call to
// their right (or inside a loop that makes calls) for the call code to save
// and restore, less those no call can find still needed: a call node's own
// value and the tested value of ?:, && and ||. It also notes whether the
// body uses `return`, which then needs the "_SUB_" frame to leave through.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/tree/construct.h"
#include "compiler/tree/spat.h"
#include "compiler/lex/toke.h"
#include "compiler/error.h"
#include "values/mem.h"
#include "values/messages.h"
#include "values/search.h"
#include "regex/regexp.h"
#include "values/array.h"
#include "values/hash.h"
#include "values/stab.h"
#include "values/stack_guard.h"
#include "values/str.h"

namespace {

ARRAY *scan_to_save = nullptr;
bool scan_saw_return = false;

bool generated_assignment(const CMD *s) {
    if (!s || s->type != CT_EXPR_CMD || !s->cond || s->cond->opcode != O_ASSIGN || s->cond->count < 1) return false;
    const EXPR_SLOT &o1 = s->cond->arg[1];
    if ((o1.kind & A_KIND_MASK) != A_LEXPR || !o1.p.expr || o1.p.expr->opcode != O_LARRAY) return false;
    EXPR *arr = o1.p.expr;
    if (arr->count < 1) return false;
    STAB *g = arr->arg[1].p.stab;
    return g && stab_is_glob(g) && strncmp(stab_name(g), "_GEN_", 5) == 0;
}

// What could leave a subroutine body to its "_SUB_" frame: its returns
// (counted) and anything else that jumps or runs code compiled later, which
// may hold a return (blocked). The walk refuses what it does not know.
struct TAIL_SCAN {
    int returns = 0;
    bool blocked = false;
};

void tail_scan_chain(CMD *chain, TAIL_SCAN &t);

void tail_scan_str(STR *s, TAIL_SCAN &t);

void tail_scan_expr(EXPR *e, TAIL_SCAN &t) {
    stack_check();
    if (!e || t.blocked) return;
    switch (e->opcode) {
    case O_RETURN: t.returns++; break;
    case O_REDO: case O_NEXT: case O_LAST: case O_GOTO: case O_DUMP:
    case O_EVAL: case O_EVALONCE: case O_TRY: case O_DOFILE: case O_REQUIRE:
        t.blocked = true;
        return;
    default: break;
    }
    for (int i = 1; i <= e->count; i++) {
        EXPR_SLOT &s = e->arg[i];
        switch (s.kind & A_KIND_MASK) {
        case A_EXPR: case A_LEXPR: tail_scan_expr(s.p.expr, t); break;
        case A_CMD: tail_scan_chain(s.p.cmd, t); break;
        case A_SPAT:
            if (s.p.spat) {
                tail_scan_expr(s.p.spat->runtime_expr, t);
                tail_scan_expr(s.p.spat->replacement, t);
            }
            break;
        case A_LITERAL: case A_DOUBLEQUOTE: case A_BACKTICK: tail_scan_str(s.p.str, t); break;
        default: break;
        }
    }
}

// An interpolation template's expressions.
void tail_scan_str(STR *s, TAIL_SCAN &t) {
    if (s && (s->flags & SF_TEMPLATE) && !s->num_ok) tail_scan_expr(s->num.exprs, t);
}

void tail_scan_chain(CMD *chain, TAIL_SCAN &t) {
    stack_check();
    for (CMD *s = chain; s && !t.blocked;) {
        tail_scan_expr(s->cond, t);
        switch (s->type) {
        case CT_EXPR_CMD: tail_scan_expr(s->u2.expr, t); break;
        case CT_IF: case CT_ELSE: tail_scan_chain(s->u1.chain, t); break;
        case CT_WHILE: case CT_BLOCK:
            tail_scan_chain(s->u1.chain, t);
            tail_scan_chain(s->u2.chain, t);
            break;
        default: t.blocked = true; break;
        }
        s = s->next;
        if (s == chain) break;
    }
}

// A statement of the body's own chain that is a return, alone or under an
// `if` or `unless` modifier: its return node, else none.
EXPR *top_return_of(CMD *s) {
    const uint16_t kLoose = CF_MODIFIER_LOOP | CF_FLIP_FLOP | CF_DEBUG_HOOK;
    if (s->type != CT_EXPR_CMD || s->label || (s->flags & kLoose)) return nullptr;
    if (s->u2.expr) return s->u2.expr->opcode == O_RETURN ? s->u2.expr : nullptr;
    // Alone, it must run as a plain statement, whose value no short-cut decides.
    const uint16_t kDecided = CF_MISS_DECIDES | CF_HIT_DECIDES | CF_INVERT | CF_NEGATED;
    if ((s->flags & kDecided) || (cmd_kind(s) != SC_NONE && cmd_kind(s) != SC_EVALUATE)) return nullptr;
    return s->cond && s->cond->opcode == O_RETURN ? s->cond : nullptr;
}

// Whether the body can go without the "_SUB_" frame: every return in it is
// a statement of its own chain, which then ends the chain where it stands
// (the body ends, as leaving to the frame would), and nothing else could
// leave to the frame. Those returns are marked. The debugger keeps the
// frame.
bool mark_top_returns(CMD *body) {
    if (lex_opt_d || !body) return false;
    int top = 0;
    for (CMD *s = body; s;) {
        if (top_return_of(s)) top++;
        s = s->next;
        if (s == body) break;
    }
    TAIL_SCAN t;
    tail_scan_chain(body, t);
    if (t.blocked || t.returns != top) return false;
    for (CMD *s = body; s;) {
        if (EXPR *r = top_return_of(s)) r->flags |= EF_TAIL_RETURN;
        s = s->next;
        if (s == body) break;
    }
    return true;
}

// The test of ?: when it is a number or comparison operator: the operator
// has read its value before either branch runs (a call there), and the
// operator rewrites that value whole each time, so no call can be made
// while it is still needed. Not so for && and ||, whose value may be the
// test's own, still on the stack while a later operand of an enclosing
// node calls.
bool tested_before_calls(const EXPR *op, const EXPR *test) {
    if (op->opcode != O_COND_EXPR) return false;
    if (!test) return false;
    const unsigned t = test->opcode;
    return (t >= O_POW && t <= O_NCMP) || (t >= O_SLT && t <= O_SCMP) || t == O_NOT;
}

}  // namespace

int cmd_scan_sub(CMD *chain, int f) {
    stack_check();  // trees as deep as the script is long
    int result = 0;
    CMD *prev = nullptr;
    for (CMD *s = chain; s;) {
        result |= expr_scan_sub(s->cond, f);
        switch (s->type) {
        case CT_WHILE: {
            int e = cmd_scan_sub(s->u1.chain, f);
            result |= e;
            if (e && cmd_kind(s) == SC_FOREACH_ARRAY) {
                if (generated_assignment(prev)) prev->cond->flags |= EF_LOCAL;
                if (s->short_str && scan_to_save) ary_append(scan_to_save, s->short_str);
            }
            break;
        }
        case CT_EXPR_CMD:
            result |= expr_scan_sub(s->u2.expr, f);
            break;
        case CT_IF: case CT_ELSE: case CT_BLOCK:
            result |= cmd_scan_sub(s->u1.chain, f);
            break;
        default:
            break;
        }
        prev = s;
        s = s->next;
        if (s == chain) break;
    }
    return result;
}

int expr_scan_sub(EXPR *e, int f) {
    stack_check();  // trees as deep as the script is long
    if (!e) return 0;
    int result = 0;
    for (int i = e->count; i >= 1; i--) {
        EXPR_SLOT &s = e->arg[i];
        switch (s.kind & A_KIND_MASK) {
        case A_EXPR: case A_LEXPR:
            if (i == 1 && tested_before_calls(e, s.p.expr)) {
                result |= expr_scan_sub(s.p.expr, 0);
                break;
            }
            result |= expr_scan_sub(s.p.expr, result);
            break;
        case A_CMD: result |= cmd_scan_sub(s.p.cmd, result); break;
        case A_SPAT: result |= spat_scan_sub(s.p.spat); break;
        default: break;
        }
    }
    // A constant-string eval compiles its code at first run: that code may
    // call the subroutine again, as any eval may.
    if (e->opcode == O_SUBR || e->opcode == O_DBSUBR || e->opcode == O_EVAL || e->opcode == O_EVALONCE)
        result = 1;
    if (e->opcode == O_RETURN) scan_saw_return = true;
    // A script subroutine's values come back on the result stack, never in
    // the call node's own value, which then holds nothing to keep.
    const bool call_node = e->opcode == O_SUBR || e->opcode == O_DBSUBR;
    if (f && e->result && scan_to_save && !call_node) ary_append(scan_to_save, e->result);
    return result;
}

int spat_scan_sub(SPAT *p) {
    if (!p) return 0;
    int r = expr_scan_sub(p->runtime_expr, 0);
    r |= expr_scan_sub(p->replacement, 0);
    return r;
}

SUBR *cmd_define_sub(char *name, CMD *body) {
    STAB *s = sym_lookup(name, 1);
    STAB_SLOTS *slots = stab_slots(s);
    if (SUBR *old = slots->subroutine) {
        if (opt_warn) {
            CMD *saved = cmd_current;
            if (body) cmd_current = body;
            err_warn("Subroutine %s redefined", name);
            cmd_current = saved;
        }
        // A definition compiled while the old body runs (an eval inside it)
        // must not free what the running calls still use: then the old
        // record and body are left as they are.
        if (old->depth <= 0) {
            if (!old->native && old->body) {
                cmd_release_chain(old->body);
                if (old->to_save) ary_destroy(old->to_save);
            }
            free(old);
        }
        slots->subroutine = nullptr;
    }
    SUBR *sub = static_cast<SUBR *>(mem_calloc(1, sizeof(SUBR)));
    slots->subroutine = sub;
    sub->file = cmd_current->file;

    scan_saw_return = false;
    scan_to_save = ary_create(nullptr);
    scan_to_save->owns = 0;   // the STRs belong to their nodes
    ary_set_last_index(scan_to_save, 0);
    cmd_scan_sub(body, 0);
    sub->to_save = scan_to_save;
    scan_to_save = nullptr;

    if (scan_saw_return && mark_top_returns(body)) {
        scan_saw_return = false;
    } else if (scan_saw_return) {
        CMD *block = cmd_new_compound(CT_BLOCK, 0, nullptr, body, nullptr);
        block->label = static_cast<char *>(mem_alloc(6));
        memcpy(block->label, "_SUB_", 6);
        block->flags |= CF_LAST_OF_BLOCK;
        block->head = block;
        body = block;
        scan_saw_return = false;
    }
    sub->body = body;

    if (lex_opt_d) {
        STAB *dbsub = sym_lookup("DB'sub", 1);
        sym_ensure_hash(dbsub);
        HASH *h = stab_hash(dbsub);
        STR *qualified = str_alloc(0);
        sym_value_qualified_name(qualified, s);
        STR *where = str_alloc(0);
        STAB *file = sub->file;
        STR *fname_str = file && stab_is_glob(file) ? stab_scalar(file) : nullptr;
        const char *fname = fname_str ? str_text(fname_str) : "";
        char buf[64];
        str_set_text(where, fname);
        snprintf(buf, sizeof buf, ":%ld-%ld", static_cast<long>(lex_sub_line),
                 static_cast<long>(cmd_current->line));
        str_append_text(where, buf);
        STR *slot = htab_get(h, str_text(qualified), str_length(qualified), 1);
        if (slot) str_copy(slot, where);
        str_release(where);
        str_release(qualified);
    }
    free(name);
    return sub;
}
