// sort: by the byte order of the texts, or by a comparison routine of the
// script (a block, a named subroutine, or one whose name a value holds)
// that sees the two values as $a and $b and runs on a result stack of its
// own, so that it cannot disturb the list, which lies on the main stack.
//
// The sort itself is a merge sort over a private copy of the list, written
// back only when it is complete: whatever the comparator answers (even
// inconsistently), and however it leaves (die, last), the list on the stack
// stays a permutation of its values.
#include <cstdlib>
#include <cstring>

#include "compiler/tree/cmd.h"
#include "compiler/tree/construct.h"
#include "compiler/tree/expr.h"
#include "exec/run/drop.h"
#include "exec/run/eval.h"
#include "exec/lists/ops.h"
#include "exec/run/save.h"
#include "platform/platform.h"
#include "values/array.h"
#include "values/hash.h"
#include "values/magic.h"
#include "values/mem.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/stab.h"
#include "values/stack_guard.h"
#include "values/str.h"

namespace {

// A value sorted with its element of the hash the comparator subscripts
// by $a and $b, fetched at its first use.
struct SORT_ITEM {
    STR *value;
    STR *element;  // none until fetched
};

// What the comparator of the running sort uses.
struct SORT_CONTEXT {
    CMD *routine;
    STAB *a;
    STAB *b;
    EXPR *direct;       // the routine's lone expression when direct_eval runs it
    STAB *keyed;        // the hash whose elements the items keep, or none
    SORT_ITEM *item_a;  // the items compared, while keyed
    SORT_ITEM *item_b;
};

SORT_CONTEXT *sort_current = nullptr;
HASH *sort_package = nullptr;
STAB *sort_a = nullptr;
STAB *sort_b = nullptr;

// One result stack per nesting level: a sort inside a comparator must not
// run its own comparator over the list it is sorting. Each level keeps its
// work vector too, so a comparator that leaves by die loses no memory.
struct SORT_LEVEL {
    ARRAY *stack;
    void *work;
    size_t room;  // bytes
};
SORT_LEVEL *sort_levels = nullptr;
int sort_level_count = 0;

SORT_LEVEL *sort_level_for(ARRAY *current) {
    int level = 0;
    for (int i = 0; i < sort_level_count; i++)
        if (sort_levels[i].stack == current) level = i + 1;
    if (level == sort_level_count) {
        sort_levels = static_cast<SORT_LEVEL *>(mem_realloc(sort_levels, (sort_level_count + 1) * sizeof(SORT_LEVEL)));
        ARRAY *st = ary_create(nullptr);
        ary_put(st, 0, &str_undef_value);
        ary_empty(st);
        st->owns = 0;
        sort_levels[sort_level_count++] = {st, nullptr, 0};
    }
    return &sort_levels[level];
}

using COMPARE = int16_t (*)(STR **, STR **);

template <typename T, typename CMP>
void merge_sort(T *v, T *work, int32_t n, CMP cmp) {
    // Bottom-up: runs of width 1, 2, 4, ... merged from v into work and back.
    T *from = v, *to = work;
    for (int32_t width = 1; width < n; width *= 2) {
        for (int32_t lo = 0; lo < n; lo += 2 * width) {
            int32_t mid = lo + width < n ? lo + width : n;
            int32_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            int32_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) to[k++] = cmp(&from[j], &from[i]) < 0 ? from[j++] : from[i++];
            while (i < mid) to[k++] = from[i++];
            while (j < hi) to[k++] = from[j++];
        }
        T *t = from;
        from = to;
        to = t;
    }
    if (from != v) memcpy(v, from, static_cast<size_t>(n) * sizeof(T));
}

// Sorts the n values at stack index first; the stack is written only once
// the order is complete.
void sort_values(int16_t first, int32_t n, COMPARE cmp) {
    STR **v = static_cast<STR **>(mem_alloc(2 * static_cast<size_t>(n) * sizeof(STR *)));
    memcpy(v, stack->items + first, static_cast<size_t>(n) * sizeof(STR *));
    merge_sort(v, v + n, n, cmp);
    // A comparator may have grown the main stack: index it afresh.
    memcpy(stack->items + first, v, static_cast<size_t>(n) * sizeof(STR *));
    free(v);
}

}  // namespace

int16_t sort_cmp_string(STR **pa, STR **pb) {
    uint32_t la = str_length(*pa), lb = str_length(*pb);
    int c = memcmp(str_text(*pa), str_text(*pb), la < lb ? la : lb);
    if (c) return c < 0 ? -1 : 1;
    return la < lb ? -1 : la > lb ? 1 : 0;
}

namespace {

// The commonest comparators (`$h{$b} <=> $h{$a} || $a cmp $b`) are made
// of `||`, `&&`, `<=>`, `cmp` and hash elements over variables and
// literals. Such an expression cannot change anything or leave, so it is
// run here without the evaluator: the same reads in the same order, the
// same value in each node's result, only no result-stack stores, which
// nobody reads on the comparator's own stack.
bool is_direct_value(const EXPR_SLOT &a, unsigned kind, int depth);

bool is_direct_node(const EXPR *e, int depth) {
    if (!e || !e->result || e->count != 2 || depth > 8) return false;
    const EXPR_SLOT &first = e->arg[1], &second = e->arg[2];
    switch (e->opcode) {
    case O_OR:
    case O_AND:  // as the short path runs them: a value, then one chosen later
        return is_direct_value(first, first.kind, depth) && (second.kind & A_DEFERRED) &&
               is_direct_value(second, second.kind & ~A_DEFERRED, depth);
    case O_NCMP:
    case O_SCMP: return is_direct_value(first, first.kind, depth) && is_direct_value(second, second.kind, depth);
    case O_HELEM:
        return first.kind == (A_STAB | A_DEFERRED) && (second.kind == A_STAB || second.kind == A_LITERAL) &&
               !(second.flags & AF_LIST);
    default: return false;
    }
}

bool is_direct_value(const EXPR_SLOT &a, unsigned kind, int depth) {
    if (a.flags & AF_LIST) return false;
    if (kind == A_STAB || kind == A_LITERAL) return true;
    return kind == A_EXPR && is_direct_node(a.p.expr, depth + 1);
}

STR *direct_eval(EXPR *e);

// An element the item keeps, or none where the node is not one: nothing
// the comparator runs can change the hash, so the first fetch holds for
// the whole sort.
inline STR *kept_element(const EXPR *e) {
    SORT_CONTEXT *cx = sort_current;
    if (e->opcode != O_HELEM || cx->keyed != e->arg[1].p.stab || e->arg[2].kind != A_STAB) return nullptr;
    STAB *key = e->arg[2].p.stab;
    SORT_ITEM *it = key == cx->a ? cx->item_a : key == cx->b ? cx->item_b : nullptr;
    if (!it) return nullptr;
    if (!it->element) {
        STR *v = exec_hash_element(cx->keyed, it->value);
        if (v->flags & SF_TEMP) return v;  // a copy lives one comparison
        it->element = v;
    }
    return it->element;
}

// An operand's value; the deferred flag is the choice's, read the same.
inline STR *direct_value(const EXPR_SLOT &a) {
    switch (a.kind & ~A_DEFERRED) {
    case A_STAB: return mg_symbol_scalar(a.p.stab);
    case A_LITERAL: return a.p.str;
    default:  // A_EXPR
        if (STR *kept = kept_element(a.p.expr)) return kept;
        return direct_eval(a.p.expr);
    }
}

// A node's result written, then set through its magic, as the evaluator
// leaves it.
inline STR *direct_exit(STR *r) {
    if (r->link) mg_set(r->link, r);
    return r;
}

STR *direct_eval(EXPR *e) {
    STR *r = e->result;
    switch (e->opcode) {
    case O_HELEM:
        if (STR *kept = kept_element(e)) return kept;
        return exec_hash_element(e->arg[1].p.stab, direct_value(e->arg[2]));
    case O_NCMP: {
        STR *x = direct_value(e->arg[1]);
        STR *y = direct_value(e->arg[2]);
        double d = str_number(x) - str_number(y);
        str_set_number(r, d > 0 ? 1 : d < 0 ? -1 : d);
        return direct_exit(r);
    }
    case O_SCMP: {
        STR *x = direct_value(e->arg[1]);
        STR *y = direct_value(e->arg[2]);
        str_set_number(r, str_compare(x, y));
        return direct_exit(r);
    }
    default: {  // O_OR, O_AND
        STR *first = direct_value(e->arg[1]);
        if ((e->opcode == O_OR) == (str_truth(first) != 0)) return first;
        STR *from = direct_value(e->arg[2]);
        if (from != r) {
            if (!from->flags && from->num_ok && !from->is_glob) str_set_number(r, from->num.number);
            else str_copy(r, from);
        }
        return direct_exit(r);
    }
    }
}

// A comparator of one plain expression statement: what cmd_exec does for
// that chain in a scalar at top -1, without the walk around it. Its value
// is left at index 0, as cmd_exec leaves it.
STR *sort_run_lone(CMD *c, EXPR *x, bool direct) {
    stack_check();
    last_value_size = 0;
    cmd_current = c;
    if (plat_signal_pending()) {
        plat_signal_poll();
        sort_current->keyed = nullptr;  // a handler may have changed the hash
    }
    last_value_scalar = &str_undef_value;
    drop_statement_start(tmps_floor, -1);
    STR *r = direct ? direct_eval(x) : stack->items[expr_eval(x, G_SCALAR, -1)];
    if (stack->max < 0) exec_stack_room(0);
    stack->items[0] = r;
    return r;
}

}  // namespace

int16_t sort_cmp_user(STR **pa, STR **pb) {
    SORT_CONTEXT *cx = sort_current;
    stab_slots(cx->a)->scalar = *pa;
    stab_slots(cx->b)->scalar = *pb;
    // A pending goto searches the chain: only cmd_exec does that.
    EXPR *lone = goto_label_pending ? nullptr : cmd_lone_expression(cx->routine);
    STR *v;
    if (lone && lone == cx->direct) {
        v = sort_run_lone(cx->routine, lone, true);
    } else if (lone) {
        cx->keyed = nullptr;
        v = sort_run_lone(cx->routine, lone, false);
    } else {
        cx->keyed = nullptr;
        int16_t top = cmd_exec(cx->routine, G_SCALAR, -1);
        v = top >= 0 ? stack->items[0] : nullptr;
    }
    if (!v) return 0;
    return int16_of(int32_of_double(str_number(v)));
}

namespace {

int16_t sort_cmp_keyed(SORT_ITEM *pa, SORT_ITEM *pb) {
    sort_current->item_a = pa;
    sort_current->item_b = pb;
    return sort_cmp_user(&pa->value, &pb->value);
}

// The hash a direct comparator subscripts by $a or $b, when every such
// element is of that one hash, a table of values (not a package's).
STAB *keyed_hash(const EXPR *e, STAB *a, STAB *b, STAB *found, bool *mixed) {
    for (int16_t i = 1; i <= e->count; i++) {
        const EXPR_SLOT &x = e->arg[i];
        if ((x.kind & ~A_DEFERRED) == A_EXPR) found = keyed_hash(x.p.expr, a, b, found, mixed);
    }
    if (e->opcode == O_HELEM && e->arg[2].kind == A_STAB && (e->arg[2].p.stab == a || e->arg[2].p.stab == b)) {
        STAB *h = e->arg[1].p.stab;
        if (found && found != h) *mixed = true;
        found = h;
    }
    return found;
}

}  // namespace

int16_t do_sort(STR *result, EXPR *e, int context, int16_t *arglast) {
    if (context != G_ARRAY) {
        str_copy(result, &str_undef_value);
        if (result->link) mg_set(result->link, result);
        stack->items[arglast[1]] = result;
        return arglast[1];
    }
    // The name a value gives is read before the list moves over it.
    STR *name = stack->items[arglast[1]];
    int16_t base = int16_of(arglast[1] - 1);
    int32_t n = 0;
    for (int16_t k = int16_of(arglast[1] + 1); k <= arglast[2]; k++) {
        STR *v = stack->items[k];
        if (!v) continue;
        if (!(v->flags & SF_TEXT_OK)) str_format_number(v);
        else v->flags &= static_cast<uint8_t>(~SF_TEMP);
        stack->items[base + 1 + n++] = v;
    }
    if (n <= 1) return int16_of(base + n);

    CMD *routine = nullptr;
    HASH *package = nullptr;
    unsigned kind = e->arg[1].kind & A_KIND_MASK;
    if (kind == A_CMD) {
        routine = e->arg[1].p.cmd;
        package = cmd_current ? cmd_current->package : sym_main_package;
    } else if (kind != A_NULL) {
        STAB *s = nullptr;
        if (kind == A_WORD) {
            s = e->arg[1].p.stab;
        } else {
            if (name && (name->flags || name->num_ok)) s = sym_lookup_counted(str_text(name), str_length(name), 1);
        }
        if (s) {
            SUBR *sub = stab_slots(s)->subroutine;
            if (!sub || !sub->body) err_fatal("Undefined subroutine \"%s\" in sort", stab_name(s));
            routine = sub->body;
            package = stab_package(s);
        }
    }
    if (!routine) {
        sort_values(int16_of(base + 1), n, sort_cmp_string);
        return int16_of(base + n);
    }

    if (package != sort_package || !sort_a) {
        sort_a = sym_lookup("a", 1);
        sort_b = sym_lookup("b", 1);
        sort_package = package;
    }
    EXPR *lone = cmd_lone_expression(routine);
    SORT_CONTEXT cx = {routine, sort_a, sort_b, is_direct_node(lone, 0) ? lone : nullptr, nullptr, nullptr, nullptr};
    if (cx.direct) {
        bool mixed = false;
        STAB *h = keyed_hash(cx.direct, cx.a, cx.b, nullptr, &mixed);
        // $a and $b read as the items themselves: no magic refreshes them
        bool plain = !((stab_slots(cx.a)->sym_flags | stab_slots(cx.b)->sym_flags) & SYMF_MAGIC_SCALAR);
        if (h && !mixed && plain && stab_hash(h) && stab_hash(h)->coeff_count) cx.keyed = h;
    }
    // The save stack puts the main stack, the running sort and $a and $b
    // back also when the comparator leaves by die into an eval outside.
    int16_t level = savestack->fill;
    int16_t old_floor = tmps_floor;
    save_stack_ptr(&stack);
    save_pointer(reinterpret_cast<void **>(&sort_current));
    save_value_ptr(&stab_slots(cx.a)->scalar);
    save_value_ptr(&stab_slots(cx.b)->scalar);
    ARRAY *main_stack = stack;
    SORT_LEVEL *own = sort_level_for(stack);
    const size_t need = 2 * static_cast<size_t>(n) * (cx.keyed ? sizeof(SORT_ITEM) : sizeof(STR *));
    if (own->room < need) {
        own->work = mem_realloc(own->work, need);
        own->room = need;
    }
    sort_current = &cx;
    tmps_floor = tmps_top;
    // The list is read and written on the main stack; the comparator runs
    // on its own.
    STR **list = main_stack->items + base + 1;
    stack = own->stack;
    if (cx.keyed) {
        SORT_ITEM *v = static_cast<SORT_ITEM *>(own->work);
        for (int32_t k = 0; k < n; k++) v[k] = {list[k], nullptr};
        merge_sort(v, v + n, n, sort_cmp_keyed);
        list = main_stack->items + base + 1;  // a comparator may have grown the main stack
        for (int32_t k = 0; k < n; k++) list[k] = v[k].value;
    } else {
        STR **v = static_cast<STR **>(own->work);
        memcpy(v, list, static_cast<size_t>(n) * sizeof(STR *));
        merge_sort(v, v + n, n, sort_cmp_user);
        memcpy(main_stack->items + base + 1, v, static_cast<size_t>(n) * sizeof(STR *));
    }
    restorelist(level);
    tmps_floor = old_floor;
    return int16_of(base + n);
}
