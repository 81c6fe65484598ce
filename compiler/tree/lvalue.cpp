// Lvalue rewriting, list building and variable marking. `expr_to_lvalue`
// turns the left side of an assignment-like node into its lvalue form and
// decides whether the two sides may share variables (node flag 0x10): when
// they may, the evaluator copies the right side's values before assigning.
// The sharing test stamps every symbol of the left side with a generation
// number and looks for the stamp on the right; it must never call two sides
// disjoint that can alias, or an assignment like a swap goes wrong.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/tree/construct.h"
#include "compiler/tree/spat.h"
#include "compiler/lex/toke.h"
#include "compiler/error.h"
#include "values/messages.h"
#include "values/search.h"
#include "regex/regexp.h"
#include "values/stab.h"
#include "values/stack_guard.h"
#include "values/str.h"

namespace {

unsigned kind_of(const EXPR_SLOT &s) { return s.kind & A_KIND_MASK; }

void lvalue_error(const char *fmt, const char *name) {
    snprintf(lex_tokenbuf, sizeof lex_tokenbuf, fmt, name);
    parse_report_error(lex_tokenbuf);
}

// The operand of p at i rewritten to its lvalue form. Returns true when the
// operand is an aggregate (array or hash).
bool list_operand_to_lvalue(EXPR_SLOT &s) {
    switch (s.kind) {
    case A_EXPR:
    case A_LEXPR: {
        s.kind = A_LEXPR;
        EXPR *n = s.p.expr;
        switch (n->opcode) {
        case O_ARRAY: case O_LARRAY: n->opcode = O_LARRAY; return true;
        case O_HASH: case O_LHASH: n->opcode = O_LHASH; return true;
        case O_AELEM: case O_LAELEM: n->opcode = O_LAELEM; break;
        case O_HELEM: case O_LHELEM: n->opcode = O_LHELEM; break;
        case O_ASLICE: case O_LASLICE: n->opcode = O_LASLICE; break;
        case O_HSLICE: case O_LHSLICE: n->opcode = O_LHSLICE; break;
        case O_SUBSTR: case O_VEC: expr_to_lvalue(n); break;
        default: lvalue_error("Illegal item (%s) as lvalue", "LEXPR"); break;
        }
        return false;
    }
    case A_STAB: case A_LVAL: s.kind = A_LVAL; return false;
    case A_ARYLEN: case A_LARYLEN: s.kind = A_LARYLEN; return false;
    case A_ARYSTAB: case A_LARYSTAB: s.kind = A_LARYSTAB; return false;
    case A_STAR: case A_LSTAR: s.kind = A_LSTAR; return false;
    default:
        lvalue_error("Illegal item (%s) as lvalue", operand_kind_names[kind_of(s)]);
        return false;
    }
}

void both_list(EXPR *e) {
    e->arg[1].flags |= AF_LIST;
    if (e->count >= 2) e->arg[2].flags |= AF_LIST;
}

EXPR *right_node(EXPR *e) {
    expr_operand_as_node(e, 2);
    return e->arg[2].p.expr;
}

int16_t mark_generation = 0;

// An array assigned from a split gets the fields straight from the split,
// when the split's subject cannot be that array.
EXPR *retarget_split(EXPR *node, EXPR *p, EXPR *r) {
    if (r->opcode != O_SPLIT || r->count < 2 || kind_of(r->arg[2]) != A_SPAT) return nullptr;
    SPAT *sp = r->arg[2].p.spat;
    if (!sp || (sp->flags & SPAT_ONCE) || !sp->replacement) return nullptr;
    // The replacement item is the default target that is about to be
    // replaced; only the split's subject, pattern and limit matter. Unlike
    // other right sides, $_ does not count as shared: where it is a foreach
    // alias of one of the array's elements, the split cuts a copy of its
    // subject before it stores a field.
    EXPR *repl = sp->replacement;
    sp->replacement = nullptr;
    int16_t g = ++mark_generation;
    int disjoint = !expr_mark_vars(p, g, 1) && !expr_mark_vars(r, g, 0);
    sp->replacement = repl;
    if (!disjoint) return nullptr;
    repl->arg[1].p.stab = p->arg[1].p.stab;
    sp->flags |= SPAT_ONCE;
    expr_release(p);
    expr_free_node(node);
    return r;
}

int mark_symbol(STAB *s, int16_t g, int mark) {
    if (!s || !stab_is_glob(s)) return 0;
    STAB_SLOTS *slots = stab_slots(s);
    if (mark) {
        slots->compile_mark = g;
        return 0;
    }
    return slots->compile_mark == g;
}

// `$` names in an interpolation template or a command text.
int mark_template(STR *t, int16_t g, int mark) {
    if (!t) return 0;
    char *s = str_text(t);
    char *end = s + str_length(t);
    char name[LEX_TOKEN_BUF_SIZE];
    while (s < end) {
        if (*s == '\\') {
            s += 2;
            continue;
        }
        if (*s == '$' && s + 1 < end) {
            name[0] = '\0';
            char *after = lex_read_identifier(s, end, name);
            if (name[0]) {
                if (mark_symbol(sym_lookup(name, 1), g, mark)) return 1;
            }
            s = after > s + 1 ? after : s + 1;
            continue;
        }
        s++;
    }
    return 0;
}

}  // namespace

EXPR *expr_to_lvalue(EXPR *node) {
    stack_check();  // trees as deep as the script is long
    if (!node || node->count < 1) return node;
    node->flags |= EF_MAY_SHARE;
    EXPR_SLOT &o1 = node->arg[1];
    unsigned k = kind_of(o1);
    // A substitution's or translation's second operand is its pattern or
    // table, no right side.
    const bool binds = node->opcode == O_SUBST || node->opcode == O_NSUBST || node->opcode == O_TRANS ||
                       node->opcode == O_NTRANS;
    const bool has_right = node->count >= 2 && !binds;
    switch (k) {
    case A_ARYLEN: o1.kind = A_LARYLEN; return node;
    case A_ARYSTAB: o1.kind = A_LARYSTAB; return node;
    case A_STAB: case A_LVAL: o1.kind = A_LVAL | (o1.kind & A_DEFERRED); return node;
    case A_STAR: case A_LSTAR: o1.kind = A_LSTAR | (o1.kind & A_DEFERRED); return node;
    case A_EXPR: case A_LEXPR: break;
    default:
        lvalue_error("Illegal item (%s) as lvalue", operand_kind_names[k]);
        return node;
    }

    EXPR *p = o1.p.expr;
    switch (p->opcode) {
    case O_LIST:
    case O_ITEM: {
        if (!has_right) {
            // Only local(...) and chop(...) take a list without a right
            // side; anything else (undef($a, $b), ($a, $b)++) is no lvalue.
            if (node->opcode != O_ASSIGN && node->opcode != O_CHOP &&
                node->opcode != O_LOCAL) {
                lvalue_error("Illegal expression (%s) as lvalue", opcode_names[p->opcode]);
                return node;
            }
        }
        EXPR *r = nullptr;
        if (has_right) {
            r = right_node(node);
            if (expr_sides_disjoint(p, r)) node->flags &= static_cast<uint16_t>(~EF_MAY_SHARE);
            if (node->opcode == O_ASSIGN) {
                node->flags |= p->flags & EF_LOCAL;
                both_list(node);
            }
        }
        bool aggregate = false;
        for (int i = p->count; i >= 1; i--)
            if (list_operand_to_lvalue(p->arg[i])) aggregate = true;
        if (r && r->opcode == O_SPLIT && !aggregate && r->count >= 3 && r->arg[3].kind == A_NULL) {
            r->arg[3].kind = A_LITERAL;
            r->arg[3].p.str = str_from_number(p->count + 1);
        }
        break;
    }
    case O_AELEM: case O_LAELEM:
        p->opcode = node->opcode == O_DEFINED ? O_AELEM : O_LAELEM;
        break;
    case O_HELEM: case O_LHELEM:
        p->opcode = node->opcode == O_DEFINED ? O_HELEM : O_LHELEM;
        break;
    case O_ARRAY: case O_LARRAY:
        p->opcode = O_LARRAY;
        if (has_right) {
            EXPR *r = right_node(node);
            if (EXPR *split = retarget_split(node, p, r)) return split;
            if (expr_sides_disjoint(p, r)) node->flags &= static_cast<uint16_t>(~EF_MAY_SHARE);
            if (node->opcode == O_ASSIGN) both_list(node);
        } else if (node->opcode == O_ASSIGN) {
            node->arg[1].flags |= AF_LIST;
        }
        break;
    case O_HASH: case O_LHASH:
        p->opcode = O_LHASH;
        if (has_right) {
            EXPR *r = right_node(node);
            if (expr_sides_disjoint(p, r)) node->flags &= static_cast<uint16_t>(~EF_MAY_SHARE);
            if (node->opcode == O_ASSIGN) both_list(node);
        } else if (node->opcode == O_ASSIGN) {
            node->arg[1].flags |= AF_LIST;
        }
        break;
    case O_ASLICE: case O_HSLICE:
        p->opcode = p->opcode == O_ASLICE ? O_LASLICE : O_LHSLICE;
        if (node->opcode == O_ASSIGN && has_right) {
            right_node(node);
            both_list(node);
        }
        break;
    case O_SUBR: case O_DBSUBR:
        if (node->opcode != O_DEFINED && node->opcode != O_UNDEF) {
            lvalue_error("Illegal expression (%s) as lvalue", opcode_names[p->opcode]);
            return node;
        }
        node->arg[1].kind |= A_DEFERRED;
        break;
    case O_SUBSTR: case O_VEC:
        expr_to_lvalue(p);
        break;
    case O_ASSIGN:
        break;
    default:
        lvalue_error("Illegal expression (%s) as lvalue", opcode_names[p->opcode]);
        return node;
    }
    node->arg[1].kind = A_LEXPR | (node->arg[1].kind & A_DEFERRED);
    if (node->opcode == O_ASSIGN && p->count >= 1 && (p->arg[1].flags & AF_LIST)) both_list(node);
    return node;
}

EXPR *expr_new_list(EXPR *e) {
    if (!e) {
        EXPR *l = expr_alloc(0);
        l->opcode = O_LIST;
        str_release(l->result);
        l->result = nullptr;
        return l;
    }
    if (e->opcode != O_COMMA) {
        e->flags |= EF_LISTISH;
        return e;
    }
    // The left-nested COMMA chain, outermost first.
    int depth = 1;
    for (EXPR *c = e; c->count > 1 && c->arg[1].kind == A_EXPR && c->arg[1].p.expr->opcode == O_COMMA;
         c = c->arg[1].p.expr)
        depth++;
    int n = depth + 1;
    EXPR *list = e;
    if (n > 2) {
        list = expr_alloc(n);
        str_release(list->result);
        list->result = nullptr;
        list->flags = e->flags;
        int pos = n;
        EXPR *c = e;
        for (int d = 0; d < depth; d++) {
            list->arg[pos--] = c->arg[2];
            EXPR *inner = d + 1 < depth ? c->arg[1].p.expr : nullptr;
            if (!inner) list->arg[pos--] = c->arg[1];
            expr_free_node(c);
            c = inner;
        }
    } else {
        str_release(list->result);
        list->result = nullptr;
    }
    for (int i = 1; i <= n; i++) list->arg[i].flags |= AF_LIST;
    list->opcode = O_LIST;
    list->count = static_cast<int16_t>(n);
    return list;
}

EXPR *expr_wrap_list(EXPR *e) {
    if (e && (e->flags & EF_LISTISH)) return expr_new_op(O_LIST, 1, e, nullptr, nullptr);
    return e;
}

EXPR *expr_list_context(uint16_t opcode, EXPR *e) {
    if (!e) return e;
    if (opcode == O_RETURN && e->opcode == O_ITEM && e->count >= 1 && kind_of(e->arg[1]) == A_EXPR) {
        EXPR *n = e->arg[1].p.expr;
        if ((n->flags & EF_LISTISH) || n->opcode == O_ARRAY) {
            expr_free_node(e);
            return expr_wrap_list(n);
        }
        return e;
    }
    if (opcode == O_PRINTF || e->opcode == O_ASLICE || e->opcode == O_HSLICE ||
        e->opcode == O_FLIP_OR_RANGE)
        return expr_wrap_list(e);
    return e;
}

EXPR *expr_item_aggregate(EXPR *e) {
    if (e && (e->opcode == O_ARRAY || e->opcode == O_HASH))
        return expr_new_op(O_ITEM, 1, e, nullptr, nullptr);
    return e;
}

EXPR *expr_join_subscript(EXPR *e) {
    if (!e || e->opcode != O_COMMA) return e;
    return expr_new_op(O_JOIN, 2, expr_new_item(A_STAB, sym_lookup(";", 1)),
                       expr_new_list(expr_wrap_list(e)), nullptr);
}

EXPR *expr_defined_operand(uint16_t opcode, EXPR *e) {
    if (!e || (opcode != O_DEFINED && opcode != O_UNDEF)) return e;
    if (e->opcode != O_ITEM) e = expr_item_aggregate(e);
    if (e->opcode == O_ITEM && e->count >= 1) {
        unsigned k = kind_of(e->arg[1]);
        if (k == A_EXPR || k == A_LEXPR) e->arg[1].kind = A_LEXPR | A_DEFERRED;
    }
    return e;
}

EXPR *expr_or_operand_flags(int i, uint16_t bits, EXPR *e) {
    if (e && i <= e->count) e->arg[i].flags |= bits;
    return e;
}

EXPR *expr_mark_local(EXPR *e) {
    if (e) e->flags |= EF_LOCAL;
    return e;
}

EXPR *expr_append_read(EXPR *e) {
    if (!e || e->opcode != O_CONCAT || e->count < 2 || e->arg[2].kind != A_EXPR) return e;
    EXPR *item = e->arg[2].p.expr;
    if (item->opcode != O_ITEM || item->count < 1 || kind_of(item->arg[1]) != A_READ) return e;
    e->opcode = O_RCAT;
    e->arg[2].kind = item->arg[1].kind;
    e->arg[2].p = item->arg[1].p;
    e->arg[2].number = item->arg[1].number;
    expr_free_node(item);
    return e;
}

int expr_sides_disjoint(EXPR *left, EXPR *right) {
    int16_t g = ++mark_generation;
    if (expr_mark_vars(left, g, 1)) return 0;
    mark_symbol(expr_underscore(), g, 1);
    return !expr_mark_vars(right, g, 0);
}

int expr_mark_vars(EXPR *e, int16_t g, int mark) {
    stack_check();  // trees as deep as the script is long
    if (!e) return 0;
    for (int i = e->count; i >= 1; i--) {
        EXPR_SLOT &s = e->arg[i];
        switch (kind_of(s)) {
        case A_EXPR: case A_LEXPR:
            if (expr_mark_vars(s.p.expr, g, mark)) return 1;
            break;
        case A_CMD:
            return 1;
        // Constant-index elements are the array's own values: a swap of two
        // of them shares.
        case A_STAB: case A_LVAL: case A_ARYLEN: case A_LARYLEN: case A_STAR: case A_LSTAR:
        case A_ARYSTAB: case A_LARYSTAB:
            if (mark_symbol(s.p.stab, g, mark)) return 1;
            break;
        case A_DOUBLEQUOTE: case A_BACKTICK:
            if (mark_template(s.p.str, g, mark)) return 1;
            break;
        case A_SPAT:
            if (spat_mark_vars(s.p.spat, g, mark)) return 1;
            break;
        default:
            break;
        }
    }
    if (e->count >= 1 && kind_of(e->arg[1]) == A_STAB) {
        if (e->opcode == O_ARRAY || e->opcode == O_LARRAY) sym_ensure_array(e->arg[1].p.stab);
        if (e->opcode == O_HASH || e->opcode == O_LHASH) sym_ensure_hash(e->arg[1].p.stab);
    }
    return e->opcode == O_SUBR || e->opcode == O_DBSUBR || e->opcode == O_EVAL;
}

int spat_mark_vars(SPAT *p, int16_t g, int mark) {
    if (!p) return 0;
    if (expr_mark_vars(p->runtime_expr, g, mark)) return 1;
    return expr_mark_vars(p->replacement, g, mark);
}
