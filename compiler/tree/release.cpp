// Release of compiled trees, by the ownership rules of the nodes: a node
// owns its result, nested nodes, statement chains, literal strings, its
// pattern and a translation table; symbols belong to the symbol tables. A
// statement owns its label, short-cut string, condition and body; a loop
// shares its label, short-cut string and condition with its closing
// statement, which releases them. Walks stop at the end of a chain or when
// they come back to its first statement (closed loops).
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "compiler/tree/construct.h"
#include "compiler/tree/spat.h"
#include "compiler/error.h"
#include "values/messages.h"
#include "values/search.h"
#include "regex/regexp.h"
#include "values/hash.h"
#include "values/stab.h"
#include "values/str.h"

namespace {

// Arrays made for foreach lists ("_GEN_<n>"). Only these are removed with
// the tree that made them: a script's own @_GEN_1 is a symbol like any other.
std::unordered_set<STAB *> &generated_arrays() {
    static std::unordered_set<STAB *> set;
    return set;
}


void remove_generated(STAB *g) {
    auto &set = generated_arrays();
    auto it = set.find(g);
    if (it == set.end() || !sym_main_package) return;
    set.erase(it);
    const char *name = stab_name(g);
    // The record stays allocated: a frame may still name it.
    htab_remove(sym_main_package, name, static_cast<uint32_t>(strlen(name)));
}

bool unlink_from(HASH *pkg, SPAT *p) {
    if (!pkg) return false;
    for (SPAT **link = &pkg->patterns; *link; link = &(*link)->next) {
        if (*link == p) {
            *link = p->next;
            return true;
        }
    }
    return false;
}

void unlink_pattern(SPAT *p) {
    if (unlink_from(sym_current_package, p) || unlink_from(sym_main_package, p)) return;
    HASH *main = sym_main_package;
    if (!main || !main->buckets) return;
    for (int b = 0; b <= main->mask; b++) {
        for (HASH_ENTRY *en = main->buckets[b]; en; en = en->next) {
            STR *v = en->value;
            if (!stab_is_glob(v)) continue;
            HASH *h = stab_hash(static_cast<STAB *>(v));
            if (h && h->coeff_count == 0 && unlink_from(h, p)) return;
        }
    }
}

}  // namespace

void expr_register_generated(STAB *g) { generated_arrays().insert(g); }

namespace {

// What is still to be released. Trees and chains can be as deep as the
// script is long (a 400,000-term sum is one left-deep tree), so the walk
// keeps its own list instead of recursing on the machine stack.
struct PENDING {
    enum KIND : uint8_t { NODE, CHAIN, PATTERN } kind;
    void *p;
};
using WORK = std::vector<PENDING>;

void release_statement_parts(CMD *s, WORK &work) {
    // A debugger hook shares its statement's label.
    if (!(s->flags & CF_DEBUG_HOOK)) free(s->label);
    s->label = nullptr;
    if (s->short_str) str_release(s->short_str);
    s->short_str = nullptr;
    if (s->cond) work.push_back({PENDING::NODE, s->cond});
    s->cond = nullptr;
}

void release_chain(CMD *first, WORK &work) {
    if (first->head != first) err_warn("Malformed cmd links\n");
    CMD *s = first;
    for (;;) {
        CMD *next = s->next;
        if (s->type != CT_WHILE) {
            release_statement_parts(s, work);
        } else if (!s->u1.chain) {
            // No closing statement was made: the loop owns its parts.
            release_statement_parts(s, work);
            if (s->u2.chain) work.push_back({PENDING::CHAIN, s->u2.chain});
        }
        switch (s->type) {
        case CT_EXPR_CMD:
            if (s->u2.expr) work.push_back({PENDING::NODE, s->u2.expr});
            break;
        case CT_IF: case CT_ELSE: case CT_WHILE: case CT_BLOCK:
            if (s->u1.chain) work.push_back({PENDING::CHAIN, s->u1.chain});
            break;
        case CT_CHAR_SWITCH: case CT_NUM_SWITCH:
            free(s->u1.table);
            break;
        default:
            break;
        }
        if (s != first) free(s);
        if (!next || next == first) break;
        s = next;
    }
    free(first);
}

void release_node(EXPR *e, WORK &work) {
    for (int i = 1; i <= e->count; i++) {
        EXPR_SLOT &s = e->arg[i];
        switch (s.kind & A_KIND_MASK) {
        case A_NULL:
            if ((e->opcode == O_TRANS || e->opcode == O_NTRANS) && s.p.table) free(s.p.table);
            break;
        case A_EXPR:
            if (s.p.expr) work.push_back({PENDING::NODE, s.p.expr});
            break;
        case A_LEXPR:
            // Also an assignment that never ran (still ASSIGN): the array
            // is the tree's all the same.
            if ((e->opcode == O_AASSIGN || e->opcode == O_ASSIGN) && s.p.expr && s.p.expr->opcode == O_LARRAY &&
                s.p.expr->count >= 1)
                remove_generated(s.p.expr->arg[1].p.stab);
            if (s.p.expr) work.push_back({PENDING::NODE, s.p.expr});
            break;
        case A_CMD:
            if (s.p.cmd) work.push_back({PENDING::CHAIN, s.p.cmd});
            break;
        case A_LITERAL: case A_DOUBLEQUOTE: case A_BACKTICK:
            if (s.p.str) str_release(s.p.str);
            break;
        case A_SPAT:
            if (s.p.spat) work.push_back({PENDING::PATTERN, s.p.spat});
            break;
        default:
            continue;   // symbols and the like are not the node's
        }
        s.p.any = nullptr;
    }
    expr_free_node(e);
}

void release_pattern(SPAT *p, WORK &work) {
    if (p->runtime_expr) work.push_back({PENDING::NODE, p->runtime_expr});
    p->runtime_expr = nullptr;
    if (p->replacement) work.push_back({PENDING::NODE, p->replacement});
    p->replacement = nullptr;
    if (p->short_str) str_release(p->short_str);
    p->short_str = nullptr;
    if (p->regexp) rx_free(p->regexp);
    p->regexp = nullptr;
    unlink_pattern(p);
    free(p);
}

void release_all(PENDING first) {
    WORK work{first};
    while (!work.empty()) {
        PENDING item = work.back();
        work.pop_back();
        switch (item.kind) {
        case PENDING::NODE: release_node(static_cast<EXPR *>(item.p), work); break;
        case PENDING::CHAIN: release_chain(static_cast<CMD *>(item.p), work); break;
        case PENDING::PATTERN: release_pattern(static_cast<SPAT *>(item.p), work); break;
        }
    }
}

}  // namespace

void cmd_release_chain(CMD *first) {
    if (first) release_all({PENDING::CHAIN, first});
}

void expr_release(EXPR *e) {
    if (e) release_all({PENDING::NODE, e});
}

void spat_release(SPAT *p) {
    if (p) release_all({PENDING::PATTERN, p});
}
