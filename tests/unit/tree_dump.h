// Test helpers for the compiled tree: building nodes the way the grammar
// does, and a compact dump of node shapes. An operand prints as its kind
// (LITERAL "5", STAB x, ARYSTAB a[3], a nested node), with "~" for a
// deferred operand and "@" for list context; an empty slot prints as "-".
#pragma once
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/tree/construct.h"
#include "compiler/tree/spat.h"
#include "values/stab.h"
#include "values/str.h"

inline void tree_setup() {
    if (!sym_main_package) sym_make_main_package();
}

inline STAB *sym(const char *name) { return sym_lookup(name, 1); }
inline EXPR *var(const char *name) { return expr_new_item(A_STAB, sym(name)); }
inline EXPR *num(double n) { return expr_new_item(A_LITERAL, str_from_number(n)); }
inline EXPR *text(const char *t) { return expr_new_item(A_LITERAL, str_from_text(t, static_cast<uint32_t>(strlen(t)))); }
inline EXPR *op2(uint16_t op, EXPR *a, EXPR *b) { return expr_new_op(op, 2, a, b, nullptr); }
inline EXPR *op1(uint16_t op, EXPR *a) { return expr_new_op(op, 1, a, nullptr, nullptr); }
inline EXPR *array(const char *name) { return op1(O_ARRAY, expr_new_item(A_STAB, sym_ensure_array(sym(name)))); }
inline EXPR *elem(const char *name, EXPR *index) {
    return op2(O_AELEM, expr_new_item(A_STAB, sym_ensure_array(sym(name))), index);
}
// (a, b, ...) as the grammar builds a parenthesised list.
inline EXPR *list2(EXPR *a, EXPR *b) { return expr_new_list(op2(O_COMMA, a, b)); }
inline EXPR *assign(EXPR *left, EXPR *right) {
    return expr_to_lvalue(op2(O_ASSIGN, expr_wrap_list(left), right && right->opcode == O_LIST ? expr_wrap_list(right) : right));
}
inline EXPR *call(const char *name, EXPR *args) {
    return op2(O_SUBR, expr_new_item(A_WORD, sym(name)), expr_new_list(args));
}

// A compile-time pattern as the scanner leaves it: /text/ with its short-cut.
inline SPAT *spat(const char *literal, uint16_t flags) {
    SPAT *p = static_cast<SPAT *>(calloc(1, sizeof(SPAT)));
    if (literal) {
        p->short_str = str_from_text(literal, static_cast<uint32_t>(strlen(literal)));
        p->short_len = static_cast<uint16_t>(strlen(literal));
    }
    p->flags = flags;
    return p;
}
inline EXPR *match(uint16_t op, EXPR *target, SPAT *p) { return expr_new_match(op, target, p); }

inline std::string lit_text(STR *s) {
    return std::string(str_text(s), str_length(s));
}

inline std::string dump(EXPR *e);

inline std::string dump_slot(const EXPR_SLOT &s) {
    unsigned k = s.kind & A_KIND_MASK;
    std::string r;
    switch (k) {
    case A_NULL: r = "-"; break;
    case A_EXPR: r = s.p.expr ? dump(s.p.expr) : "EXPR?"; break;
    case A_LEXPR: r = "L:" + (s.p.expr ? dump(s.p.expr) : std::string("?")); break;
    case A_LITERAL: r = "\"" + lit_text(s.p.str) + "\""; break;
    case A_ARYSTAB: case A_LARYSTAB:
        r = std::string(operand_kind_names[k]) + " " + stab_name(s.p.stab) + "[" + std::to_string(s.number) + "]";
        break;
    case A_STAB: case A_LVAL: case A_READ: case A_ARYLEN: case A_LARYLEN: case A_WORD: case A_INDREAD:
    case A_STAR: case A_LSTAR: case A_LENSTAB: case A_GLOB:
        r = std::string(operand_kind_names[k]) + " " + (s.p.stab ? stab_name(s.p.stab) : "");
        break;
    default: r = operand_kind_names[k]; break;
    }
    if (s.kind & A_DEFERRED) r += "~";
    if (s.flags & AF_LIST) r += "@";
    return r;
}

inline std::string dump(EXPR *e) {
    if (!e) return "NULL";
    std::string r = opcode_names[e->opcode];
    r += "(";
    for (int i = 1; i <= e->count; i++) {
        if (i > 1) r += ", ";
        r += dump_slot(e->arg[i]);
    }
    return r + ")";
}

// A chain of statements built one by one, as statement_list does.
inline CMD *chain_of(std::initializer_list<CMD *> stmts) {
    CMD *last = nullptr;
    for (CMD *s : stmts) last = cmd_append(last, s);
    return last;
}
inline CMD *stmt(EXPR *e) { return cmd_new_simple(CT_EXPR_CMD, nullptr, e, nullptr); }
