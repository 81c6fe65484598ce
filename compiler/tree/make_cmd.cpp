// Statement constructors and the condition optimizer. While a chain is
// built it is handed around by its last statement; every statement's `head`
// names the chain's first. `cmd_optimize_block` finishes a block: it marks
// the statements whose value is the block's, picks each condition's
// short-cut and turns runs of tests of one variable into switch tables. A
// condition is optimised once: a second pass over a statement whose
// condition was already consumed (`while (0)`) would change what it does.
#include <cstdlib>
#include <cstring>

#include "compiler/tree/construct.h"
#include "compiler/tree/spat.h"
#include "compiler/lex/toke.h"
#include "compiler/error.h"
#include "values/mem.h"
#include "values/messages.h"
#include "regex/regexp.h"
#include "values/array.h"
#include "values/magic.h"
#include "values/search.h"
#include "values/stab.h"
#include "values/str.h"

CMD *cmd_main_root = nullptr;
CMD *cmd_eval_root = nullptr;

namespace {

unsigned kind_of(const EXPR_SLOT &s) { return s.kind & A_KIND_MASK; }

CMD *new_statement(uint8_t type, EXPR *cond) {
    CMD *c = static_cast<CMD *>(mem_calloc(1, sizeof(CMD)));
    c->type = type;
    c->cond = cond;
    if (cond) c->flags = CF_HAS_COND;
    if (statement_start_line != NO_START_LINE) {
        c->line = statement_start_line;
        statement_start_line = NO_START_LINE;
    } else {
        c->line = cmd_current->line;
    }
    c->file = cmd_current->file;
    c->package = sym_current_package;
    return c;
}

void set_kind(CMD *c, unsigned kind) {
    c->flags = static_cast<uint16_t>((c->flags & ~CF_KIND_MASK) | kind);
}

// The statement's own copy of a short-cut text. A full duplicate, so a
// search constant keeps its skip table (and its case folding) and counter.
STR *copy_of(STR *s) { return str_duplicate(s); }

bool is_sym_operand(const EXPR_SLOT &s) { return s.kind == A_STAB || s.kind == A_LVAL; }

// Where the tested operand of a condition sits.
enum : int {
    IN_AND_CHAIN = 1,   // inside an && chain
    IN_OR_CHAIN = 2,    // inside an || chain
    IN_FLIP_FLOP = 4,   // a test of a flip-flop
};

// The decide bits of a short-cut inside an && or || chain: in an && chain a
// hit no longer decides (a miss when negated); in an || chain a miss no
// longer decides (a hit when negated).
uint16_t chain_bits(uint16_t m, int ctx, bool negated) {
    if (ctx & IN_AND_CHAIN) m &= static_cast<uint16_t>(~(negated ? CF_MISS_DECIDES : CF_HIT_DECIDES));
    if (ctx & IN_OR_CHAIN) m &= static_cast<uint16_t>(~(negated ? CF_HIT_DECIDES : CF_MISS_DECIDES));
    return m;
}

}  // namespace

CMD *cmd_new_simple(uint8_t type, CMD *u1, EXPR *cond, void *u2) {
    CMD *c = new_statement(type, cond);
    c->u1.chain = u1;
    c->u2.any = u2;
    return lex_opt_d ? cmd_debug_hook(c) : c;
}

CMD *cmd_new_compound(uint8_t type, int hook, EXPR *cond, CMD *u1, CMD *u2) {
    CMD *c = new_statement(type, cond);
    c->u1.chain = u1;
    c->u2.chain = u2;
    return hook && lex_opt_d ? cmd_debug_hook(c) : c;
}

CMD *cmd_new_if(uint8_t type, EXPR *cond, CMD *true_chain, CMD *elsif_chain) {
    CMD *first = new_statement(type, cond);
    first->u1.chain = true_chain;
    first->u2.chain = elsif_chain;
    CMD *last = first;
    while (last->u2.chain && last->u2.chain->type == CT_ELSIF) last = last->u2.chain;
    if (CMD *else_block = last->u2.chain) {
        CMD *els = cmd_new_compound(CT_ELSE, 1, nullptr, else_block, nullptr);
        cmd_append(last, els);
        last->u2.chain = els;
    }
    CMD *end = first;
    while (end->type != CT_ELSE && end->u2.chain) end = end->u2.chain;
    for (CMD *s = first;;) {
        s->head = first;
        if (s->type == CT_ELSIF) s->type = CT_IF;
        if (s == end) break;
        CMD *following = s->u2.chain;
        // Under -d an elsif or else part has its debugger hook in front: a
        // false test runs it on the way to the next part.
        CMD *hook = nullptr;
        for (CMD *h : {following->head, s->next})
            if (h && h != following && (h->flags & CF_DEBUG_HOOK) && h->next == following) hook = h;
        if (hook) hook->head = first;
        s->next = hook ? hook : following;
        s->u2.chain = end;
        s = following;
    }
    if (end->type == CT_IF) end->u2.chain = end;
    return lex_opt_d ? cmd_debug_hook(end) : end;
}

CMD *cmd_set_label(char *label, CMD *c) {
    if (!c) {
        free(label);
        return c;
    }
    if (label) {
        free(c->label);
        c->label = label;
    }
    return c;
}

CMD *cmd_if_modifier(CMD *c, EXPR *cond) {
    if (!c) return c;
    c->cond = cond;
    c->flags |= CF_HAS_COND;
    return c;
}

CMD *cmd_while_modifier(CMD *c, EXPR *cond) {
    if (!c) return c;
    c->cond = cond;
    c->flags |= CF_HAS_COND | CF_MODIFIER_LOOP;
    if (!(c->flags & CF_INVERT)) cmd_read_shortcut(c);
    // do BLOCK while ..., do NAME() while ...: the body runs before the
    // first test.
    EXPR *body = c->u2.expr;
    bool run_first = c->type == CT_BLOCK;
    if (c->type == CT_EXPR_CMD && body) {
        if (body->opcode == O_ITEM && body->count >= 1 && kind_of(body->arg[1]) == A_CMD) run_first = true;
        if ((body->opcode == O_SUBR || body->opcode == O_DBSUBR) && (body->flags & EF_DO_CALL))
            run_first = true;
    }
    if (run_first) c->flags &= static_cast<uint16_t>(~CF_HAS_COND);
    return c;
}

CMD *cmd_invert_cond(CMD *c) {
    if (!c) return c;
    CMD *s = cmd_first(c);
    if ((s->flags & CF_DEBUG_HOOK) && s->next) s = s->next;
    s->flags ^= CF_INVERT;
    return c;
}

CMD *cmd_append(CMD *a, CMD *b) {
    if (!b) return a;
    if (!b->head) b->head = b;
    CMD *bfirst = b->head;
    if (!a) return b;
    if (!a->head) a->head = a;
    CMD *head = a->head;
    a->next = bfirst;
    for (CMD *s = bfirst; s; s = s->next) {
        s->head = head;
        if (s == b) break;
    }
    return b;
}

CMD *cmd_new_foreach(STAB *var, CMD *loop) {
    if (!loop) return loop;
    set_kind(loop, SC_FOREACH_ARRAY);
    loop->short_stab = var;
    loop->short_str = str_alloc(0);
    loop->short_str->num.counter = -1;
    return loop;
}

int cmd_optimize_cond(CMD *c, int a, int b) {
    EXPR *q = c->cond;
    const int first_a = a;
    if (!q) {
        c->flags &= static_cast<uint16_t>(~CF_HAS_COND);
        return cmd_kind(c);
    }
    // A && B; runs as B if A; and A || B; as B unless A.
    if (b && !c->u2.expr && !(c->flags & CF_LAST_OF_BLOCK) && (q->opcode == O_AND || q->opcode == O_OR) &&
        q->count >= 2) {
        expr_operand_as_node(q, 1);
        q->arg[2].kind &= static_cast<uint16_t>(~A_DEFERRED);
        expr_operand_as_node(q, 2);
        c->u2.expr = q->arg[2].p.expr;
        c->cond = q->arg[1].p.expr;
        if (q->opcode == O_OR) c->flags ^= CF_INVERT;
        expr_free_node(q);
        q = c->cond;
    }
    if (!(c->flags & CF_LAST_OF_BLOCK)) {
        while (q->opcode == O_NOT && q->count >= 1) {
            expr_operand_as_node(q, 1);
            EXPR *inner = q->arg[1].p.expr;
            expr_free_node(q);
            c->cond = q = inner;
            c->flags ^= CF_INVERT;
        }
    }
    if (q->count == 0) {
        set_kind(c, SC_EVALUATE);
        return SC_EVALUATE;
    }

    int ctx = q->opcode == O_FLIP ? IN_FLIP_FLOP : 0;
    for (;;) {
        if (q->opcode == O_AND) ctx |= IN_AND_CHAIN;
        else if (q->opcode == O_OR) ctx |= IN_OR_CHAIN;
        if (ctx == 0 || a > q->count || kind_of(q->arg[a]) != A_EXPR) break;
        q = q->arg[a].p.expr;
        a = 1;
        if (q->opcode != O_AND && q->opcode != O_OR) break;
    }
    if ((ctx & IN_AND_CHAIN) && (ctx & IN_OR_CHAIN)) return cmd_kind(c);
    if (a > q->count) {
        set_kind(c, SC_EVALUATE);
        return SC_EVALUATE;
    }

    EXPR_SLOT &opa = q->arg[a];
    if (opa.flags & (AF_POST | AF_PRE)) {
        set_kind(c, SC_EVALUATE);
        // A step whose value is not used is made a pre-step.
        if (b && !c->u2.expr && !(c->flags & CF_LAST_OF_BLOCK) && c->cond->opcode == O_ITEM &&
            (opa.flags & AF_POST)) {
            opa.flags &= static_cast<uint16_t>(~AF_POST);
            opa.flags |= AF_PRE;
        }
        return SC_EVALUATE;
    }

    const uint16_t both = static_cast<uint16_t>(((ctx & IN_AND_CHAIN) ? 0 : CF_HIT_DECIDES) |
                                                ((ctx & IN_OR_CHAIN) ? 0 : CF_MISS_DECIDES));
    unsigned kind = SC_EVALUATE;
    uint16_t extra = 0;
    switch (q->opcode) {
    case O_ITEM: case O_FLIP: case O_AND: case O_OR: {
        unsigned k = kind_of(opa);
        if (k == A_LITERAL) {
            kind = str_truth(opa.p.str) ? SC_CONST_TRUE : SC_CONST_FALSE;
            c->short_str = copy_of(opa.p.str);
            extra = both;
        } else if (k == A_STAB || k == A_LVAL) {
            kind = SC_VAR_TRUTH;
            c->short_stab = opa.p.stab;
            extra = both;
        } else {
            break;
        }
        if (ctx == 0) {
            expr_release(c->cond);
            c->cond = nullptr;
        }
        break;
    }
    case O_MATCH: case O_NMATCH: case O_SUBST: case O_NSUBST: {
        if (q->count < 2 || !is_sym_operand(q->arg[1]) || kind_of(q->arg[2]) != A_SPAT) break;
        SPAT *sp = q->arg[2].p.spat;
        const bool is_match = q->opcode == O_MATCH || q->opcode == O_NMATCH;
        if (!sp || !sp->short_str || (is_match && (sp->flags & SPAT_GLOBAL))) break;
        c->short_stab = q->arg[1].p.stab;
        c->short_str = copy_of(sp->short_str);
        // The copy searches as the pattern's own constant does, /i included.
        if (sp->short_str->flags & SF_SKIPTAB) bm_build(c->short_str, (sp->short_str->flags & SF_FOLDTAB) ? 1 : 0);
        c->short_len = static_cast<int16_t>(sp->short_len);
        uint16_t m = CF_MISS_DECIDES;
        if ((sp->flags & SPAT_ALL_LITERAL) && !(sp->flags & SPAT_ONCE) && is_match) m |= CF_HIT_DECIDES;
        if (q->opcode != O_SUBST) {
            str_release(sp->short_str);
            sp->short_str = nullptr;
            sp->short_len = 0;
        }
        const bool negated = q->opcode == O_NMATCH || q->opcode == O_NSUBST;
        m = chain_bits(m, ctx, negated);
        if (!(m & (CF_MISS_DECIDES | CF_HIT_DECIDES))) break;
        kind = (sp->flags & SPAT_SCAN_FIRST) ? SC_SUBSTRING_MATCH : SC_PREFIX_MATCH;
        extra = static_cast<uint16_t>(m | (negated ? CF_NEGATED : 0));
        // The pattern stays even where the short-cut decides the start of a
        // range: the executor still evaluates the range node, which runs
        // the match to turn the range on.
        c->short_spat = sp;
        break;
    }
    case O_SEQ: case O_SNE: case O_SLT: case O_SGT: {
        if (q->count < 2 || !is_sym_operand(q->arg[1]) || q->arg[2].kind != A_LITERAL) break;
        STR *lit = q->arg[2].p.str;
        c->short_stab = q->arg[1].p.stab;
        uint32_t len = str_length(lit);
        c->short_str = str_from_text(str_text(lit), len);
        c->short_len = static_cast<int16_t>(len + 1);
        uint16_t m;
        bool negated = q->opcode != O_SEQ;
        if (q->opcode == O_SEQ) m = CF_MISS_DECIDES | CF_HIT_DECIDES;
        else if (q->opcode == O_SNE) m = CF_MISS_DECIDES | CF_HIT_DECIDES;
        else m = CF_HIT_DECIDES;
        m = chain_bits(m, ctx, negated);
        if (!(m & (CF_MISS_DECIDES | CF_HIT_DECIDES))) break;
        kind = SC_STRING_EQUAL;
        extra = static_cast<uint16_t>(m | (negated ? CF_NEGATED : 0));
        break;
    }
    case O_EQ: case O_NE: case O_LE: case O_GE: case O_LT: case O_GT: {
        if (q->count < 2 || !is_sym_operand(q->arg[1]) || q->arg[2].kind != A_LITERAL) break;
        STR *lit = q->arg[2].p.str;
        c->short_stab = q->arg[1].p.stab;
        if (opt_warn && !lit->num_ok && !str_is_numeric(lit)) err_warn("Possible use of == on string value");
        c->short_str = str_from_number(str_number(lit));
        c->short_len = static_cast<int16_t>(q->opcode);
        uint16_t m = chain_bits(CF_MISS_DECIDES | CF_HIT_DECIDES, ctx, false);
        if (!m) break;
        kind = SC_NUMERIC_COMPARE;
        extra = m;
        break;
    }
    case O_ASSIGN: {
        if (q->count < 2 || !is_sym_operand(q->arg[1]) || q->arg[1].p.stab != expr_underscore()) break;
        EXPR_SLOT &o2 = q->arg[2];
        STAB *handle = nullptr;
        EXPR *item = nullptr;
        if (o2.kind == A_READ) {
            handle = o2.p.stab;
        } else if (o2.kind == A_EXPR && o2.p.expr->opcode == O_ITEM && o2.p.expr->count >= 1 &&
                   kind_of(o2.p.expr->arg[1]) == A_READ) {
            item = o2.p.expr;
            handle = item->arg[1].p.stab;
        } else {
            break;
        }
        // Only a whole condition can be served by the read: inside an
        // && or || chain the rest would read a second record.
        if (q != c->cond) break;
        kind = SC_READ_LINE;
        c->short_stab = handle;
        IOREC *io = handle && stab_is_glob(handle) ? stab_io(handle) : nullptr;
        if (!(io && (io->flags & IOF_ARGV))) {
            if (item) expr_free_node(item);
            expr_free_node(q);
            c->cond = nullptr;
        }
        break;
    }
    case O_CHOP:
        if (q->count < 1 || (kind_of(q->arg[1]) != A_STAB && kind_of(q->arg[1]) != A_LVAL)) break;
        if (q != c->cond) break;   // the node stays in its chain
        kind = SC_CHOP_VAR;
        c->short_stab = q->arg[1].p.stab;
        expr_free_node(q);
        c->cond = nullptr;
        break;
    default:
        break;
    }

    if (ctx & IN_FLIP_FLOP) c->flags |= CF_FLIP_FLOP;
    c->flags |= static_cast<uint16_t>(kind | extra);

    if (c->flags & CF_FLIP_FLOP) {
        EXPR *flip = c->cond;
        if (first_a == 1 && flip && flip->opcode == O_FLIP && flip->count >= 4) {
            // Two copies of the statement: one for each half of the range.
            CMD *on = static_cast<CMD *>(mem_alloc(sizeof(CMD)));
            CMD *off = static_cast<CMD *>(mem_alloc(sizeof(CMD)));
            *on = *c;
            *off = *c;
            flip->arg[3].p.cmd = on;
            flip->arg[4].p.cmd = off;
            // The second half starts from no short-cut of its own, so its
            // kind always matches the data it stores.
            off->flags &= static_cast<uint16_t>(~(CF_KIND_MASK | CF_NEGATED | CF_MISS_DECIDES | CF_HIT_DECIDES));
            off->short_str = nullptr;
            off->short_spat = nullptr;
            off->short_stab = nullptr;
            off->short_len = 0;
            cmd_optimize_cond(off, 2, b);
            flip->count = 2;
        } else if (first_a == 2 && cmd_kind(c) == SC_EVALUATE) {
            set_kind(c, SC_FLIP_FLOP);
        }
    }
    return cmd_kind(c);
}

void cmd_read_shortcut(CMD *c) {
    EXPR *cond = c->cond;
    if (!cond || cond->opcode != O_ITEM || cond->count < 1) return;
    unsigned k = kind_of(cond->arg[1]);
    if (k == A_READ) {
        STAB *h = cond->arg[1].p.stab;
        set_kind(c, SC_READ_LINE);
        c->short_stab = h;
        IOREC *io = h && stab_is_glob(h) ? stab_io(h) : nullptr;
        if (io && (io->flags & IOF_ARGV)) {
            c->cond = expr_to_lvalue(
                expr_new_op(O_ASSIGN, 2, expr_new_item(A_LVAL, expr_underscore()), cond, nullptr));
        } else {
            expr_free_node(cond);
            c->cond = nullptr;
        }
    } else if (k == A_INDREAD) {
        set_kind(c, SC_READ_INDIRECT);
        c->short_stab = cond->arg[1].p.stab;
        expr_free_node(cond);
        c->cond = nullptr;
    } else if (k == A_GLOB) {
        STAB *v = cmd_kind(c) == SC_FOREACH_ARRAY ? c->short_stab : expr_underscore();
        c->cond = expr_to_lvalue(expr_new_op(O_ASSIGN, 2, expr_new_item(A_LVAL, v), cond, nullptr));
        set_kind(c, SC_NONE);
    }
}

namespace {

// The switch class of a statement: the table a run of tests of one
// variable can share (numbered as the kinds of those tests).
enum SWITCH_CLASS : int { SWITCH_NONE = 0, SWITCH_CHAR = 4, SWITCH_NUM = 12 };

SWITCH_CLASS switch_class(const CMD *s) {
    // A statement that runs before its first test (do {} while) must not be
    // jumped over.
    if (s->flags & CF_MODIFIER_LOOP) return SWITCH_NONE;
    // The kind, which a negated or inverted test does not match.
    unsigned m = s->flags & (CF_INVERT | CF_NEGATED | CF_KIND_MASK);
    // An empty prefix matches every first byte: no table entry can serve it.
    if (m == SC_PREFIX_MATCH && (!s->short_str || str_length(s->short_str) == 0)) return SWITCH_NONE;
    if (m == SC_PREFIX_MATCH || m == SC_STRING_EQUAL) return (s->flags & CF_MISS_DECIDES) ? SWITCH_CHAR : SWITCH_NONE;
    if (m == SC_NUMERIC_COMPARE) {
        if (s->short_len == O_NE) return SWITCH_NONE;
        return (s->flags & (CF_MISS_DECIDES | CF_HIT_DECIDES)) == (CF_MISS_DECIDES | CF_HIT_DECIDES) ? SWITCH_NUM
                                                                                                      : SWITCH_NONE;
    }
    if (m == SC_UNUSED) return SWITCH_CHAR;
    return SWITCH_NONE;
}

void build_switch(SWITCH_CLASS cls, CMD *first, int n) {
    if (n < 3) return;
    if (cls == SWITCH_NUM) cmd_build_num_switch(first, n);
    else if (cls == SWITCH_CHAR) cmd_build_char_switch(first, n);
}

}  // namespace

CMD *cmd_optimize_block(CMD *last) {
    if (!last) return nullptr;
    CMD *first = cmd_first(last);
    CMD *run_first = nullptr;
    CMD *run_prev = nullptr;
    int run_len = 0;
    SWITCH_CLASS run_class = SWITCH_NONE;
    for (CMD *s = first; s; s = s->next) {
        if (s->type == CT_IF) {
            s->u2.chain = s->u2.chain ? s->u2.chain->next : nullptr;
            if (!s->u2.chain) s->flags |= CF_LAST_OF_BLOCK;
        }
        if (s->type == CT_EXPR_CMD) {
            EXPR *e = s->u2.expr ? s->u2.expr : s->cond;
            if (e && (e->opcode == O_RETURN ||
                      (e->opcode == O_ITEM && e->count >= 1 && kind_of(e->arg[1]) == A_CMD)))
                s->flags |= CF_LAST_OF_BLOCK;
        }
        if (!s->next) s->flags |= CF_LAST_OF_BLOCK;
        // Loops were optimised when they were closed.
        if (s->type != CT_WHILE && s->cond && cmd_kind(s) == SC_NONE && !s->short_str)
            cmd_optimize_cond(s, 1, s->type == CT_EXPR_CMD);
        SWITCH_CLASS d = switch_class(s);
        if (d != SWITCH_NONE && d == run_class && run_prev && s->short_stab == run_prev->short_stab) {
            run_len++;
            run_prev = s;
        } else {
            build_switch(run_class, run_first, run_len);
            run_first = run_prev = d != SWITCH_NONE ? s : nullptr;
            run_len = d != SWITCH_NONE ? 1 : 0;
            run_class = d;
        }
        if (s == last) break;
    }
    build_switch(run_class, run_first, run_len);
    return first;
}

CMD *cmd_debug_hook(CMD *last) {
    CMD *s = cmd_first(last);
    if (!s || s->line == 0) return last;
    STAB *file = cmd_current->file;
    ARRAY *lines = file && stab_is_glob(file) ? stab_array(file) : nullptr;
    if (!lines) return last;
    STR *elem = ary_get(lines, static_cast<int16_t>(s->line), 0);
    if (!elem || elem == &str_undef_value || elem->num_ok) return last;
    CMD *hook = static_cast<CMD *>(mem_calloc(1, sizeof(CMD)));
    // The line stays readable as text; its number marks it breakable.
    elem->num.number = s->line;
    elem->num_ok = 1;
    mg_attach_line_hook(elem, hook);
    hook->type = CT_EXPR_CMD;
    hook->cond = expr_new_op(O_SUBR, 2, expr_new_item(A_WORD, sym_lookup("DB'DB", 1)), nullptr, nullptr);
    hook->flags = CF_DEBUG_HOOK | CF_HAS_COND | SC_DEBUG_CHECK;
    hook->line = s->line;
    hook->label = s->label;
    hook->file = file;
    hook->package = sym_current_package;
    return cmd_append(hook, last);
}
