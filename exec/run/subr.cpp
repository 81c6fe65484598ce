// Subroutine calls. A call pushes the CALL_FRAME entry of its depth on the
// save stack, so the restorelist that ends the call (or the eval that
// catches a die inside it) puts back the caller's statement, call frame, @_
// and the subroutine's depth. @_ is a non-owning array over the stacked
// arguments themselves, kept with the frame slot for the next call there:
// assigning to an element assigns to the caller's variable. The compiled
// body is shared by every activation, so a recursive entry saves the node
// values its caller still needs. Results are copied into temporaries before
// the callee's locals are undone.
#include "exec/run/subr.h"

#include <cstring>

#include "compiler/tree/cmd.h"
#include "compiler/tree/construct.h"
#include "compiler/tree/expr.h"
#include "compiler/lex/toke.h"
#include "exec/run/call_operands.h"
#include "exec/run/drop.h"
#include "exec/run/eval.h"
#include "exec/run/lone_assign.h"
#include "exec/run/save.h"
#include "platform/platform.h"
#include "values/array.h"
#include "values/magic.h"
#include "values/mem.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/signal.h"
#include "values/stack_guard.h"
#include "values/stab.h"
#include "values/str.h"

CALL_FRAME *call_frame_current = nullptr;
STR *call_handed = nullptr;

namespace {

inline CALL_FRAME *frame_of(STR *entry) { return reinterpret_cast<CALL_FRAME *>(entry->buf); }

// The symbol of @_, looked up once: every call with arguments sets and
// puts back its array.
STAB *args_symbol = nullptr;
inline STAB *underscore() {
    if (!args_symbol) [[unlikely]] args_symbol = exec_underscore();
    return args_symbol;
}

// The frame slots by call depth, made as calls first reach a depth and
// kept: a call pushes its depth's entry instead of building a frame.
STR **frame_slots = nullptr;
int32_t frame_room = 0;

[[gnu::noinline]] void grow_frames(int32_t ix) {
    int32_t room = frame_room ? frame_room : 64;
    while (room <= ix) room *= 2;
    frame_slots = static_cast<STR **>(mem_realloc(frame_slots, static_cast<size_t>(room) * sizeof(STR *)));
    for (int32_t i = frame_room; i < room; i++) frame_slots[i] = nullptr;
    frame_room = room;
}

[[gnu::noinline]] STR *new_slot(int32_t ix) {
    STR *entry = str_alloc(sizeof(CALL_FRAME));
    entry->state = SAVE_CALL_FRAME;
    CALL_FRAME *f = frame_of(entry);
    std::memset(f, 0, sizeof *f);
    f->index = ix;
    frame_slots[ix] = entry;
    return entry;
}

// The frame's @_ fields are left to the caller, which sets both (the
// sweep of dropped values reads new_args of every running frame).
[[gnu::always_inline]] inline CALL_FRAME *frame_push_bare(SUBR *sub, STAB *stab, int context, int hasargs, STR *&entry) {
    int32_t ix = call_frame_current ? call_frame_current->index + 1 : 0;
    if (ix >= frame_room) grow_frames(ix);
    entry = frame_slots[ix];
    if (!entry) entry = new_slot(ix);
    CALL_FRAME *f = frame_of(entry);
    f->sub = sub;
    f->stab = stab;
    f->prev = call_frame_current;
    f->caller = cmd_current;
    f->depth = sub->depth;
    f->wantarray = static_cast<int16_t>(context);
    f->hasargs = static_cast<uint8_t>(hasargs);
    f->head.var = nullptr;
    save_push(entry);
    call_frame_current = f;
    return f;
}

inline CALL_FRAME *frame_push(SUBR *sub, STAB *stab, int context, int hasargs) {
    STR *entry;
    CALL_FRAME *f = frame_push_bare(sub, stab, context, hasargs, entry);
    f->saved_args = nullptr;
    f->new_args = nullptr;
    return f;
}

// The symbol a call through a variable names; none when the variable holds
// nothing.
STAB *called_through(STAB *var) {
    if (!var || !stab_is_glob(var)) return nullptr;
    STR *v = mg_symbol_scalar(var);
    if (!v || (!v->flags && !v->num_ok)) return nullptr;
    return sym_lookup_counted(str_text(v), str_length(v), 1);
}

// Whether the call's scalar result v can go back without a copy: the
// newest of the call's temporaries, named by the last-value record, a plain
// value (a glob copy has the symbol's bookkeeping to do). Held by nothing
// else, it moves over as the copy.
inline bool result_handed(bool native, int context, STR *v, int16_t call_base) {
    return v && context != G_ARRAY && !native && v == last_value_scalar && tmps_top > call_base &&
           tmps_list[tmps_top] == v && !v->is_glob && !v->link;
}

}  // namespace

int exec_wantarray() { return call_frame_current ? call_frame_current->wantarray : 0; }

CALL_FRAME *sub_frame_push(SUBR *sub, STAB *stab, int context, int hasargs) {
    return frame_push(sub, stab, context, hasargs);
}

namespace {

[[gnu::noinline]] void recursive_entry(CALL_FRAME *f) {
    SUBR *sub = f->sub;
    if (opt_warn && sub->depth == 100) err_warn("Deep recursion on subroutine \"%s\"", stab_name(f->stab));
    if (sub->to_save && sub->to_save->fill > 0) save_list(sub->to_save->items, sub->to_save->fill);
}

// A recursive entry's work only when there is some: a warning to give or
// values to keep.
[[gnu::always_inline]] inline void enter_depth(CALL_FRAME *f) {
    SUBR *sub = f->sub;
    sub->depth = int32_of(static_cast<int64_t>(sub->depth) + 1);
    if (sub->depth < 2) return;
    if ((opt_warn && sub->depth == 100) || (sub->to_save && sub->to_save->fill > 0)) [[unlikely]]
        recursive_entry(f);
}

}  // namespace

void sub_enter_depth(CALL_FRAME *f) { enter_depth(f); }

namespace {

// args_known: @_'s symbol was looked up by this call already.
template <bool args_known = false>
[[gnu::always_inline]] inline void frame_exit(STR *entry) {
    CALL_FRAME *f = frame_of(entry);
    if (f->head.var) save_number_put_back(&f->head);
    cmd_current = f->caller;
    call_frame_current = f->prev;
    f->sub->depth = f->depth;
    if (f->hasargs) {
        ARRAY *args = f->new_args;
        f->new_args = nullptr;
        if (args == f->kept_args) f->kept_args = ary_unwrap(args);
        else ary_destroy(args);
        stab_slots(args_known ? args_symbol : underscore())->array = f->saved_args;
    }
}

}  // namespace

void sub_frame_exit(STR *entry) { frame_exit(entry); }

namespace {

[[gnu::noinline]] EXPR *find_head_local(SUBR *sub) {
    EXPR *e = lex_opt_d ? nullptr : cmd_head_expression(sub->body);
    // An assignment takes its list or scalar operator when it first runs.
    if (e && e->opcode == O_ASSIGN) return nullptr;
    sub->head_local = e && call_head_fits(e) ? e : nullptr;
    if (sub->head_local) {
        sub->head_var = e->arg[1].p.expr->arg[1].p.stab;
        sub->head_from = e->arg[2].p.expr->arg[1].p.stab;
    }
    sub->rest_lone = sub->head_local && cmd_lone_expression(sub->body->next);
    sub->head_known = 1;
    return sub->head_local;
}

// A body's first statement `local($x) = @_` is done here, as the statement
// loop would do it, and the body runs from its second statement: one
// statement's dispatch less per call, and a rest of one plain statement
// runs without the statement loop. A pending signal (whose handler runs
// before that statement) and a variable that cannot take the one-step way
// go the whole way; the debugger, which stops at every statement, never
// comes here.
[[gnu::always_inline]] inline int16_t run_body(SUBR *sub, int context, int16_t sp) {
    EXPR *head = sub->head_known ? sub->head_local : find_head_local(sub);
    if (head && !plat_signal_pending() && !goto_label_pending) {
        CMD *first = sub->body;
        const CMD_RESUME resume{savestack->fill, int16_of(sp + 1), head->result};
        cmd_current = first;
        drop_statement_start(tmps_floor, sp);
        if (call_head_assign(head, sub->head_var, sub->head_from, sp, &call_frame_current->head)) [[likely]] {
            if (sub->rest_lone) return cmd_exec_lone(first->next, context, sp, &resume);
            return cmd_exec(first->next, context, sp, &resume);
        }
    }
    return cmd_exec(sub->body, context, sp);
}

// two_operands: the node is known to have both its operands (a short call's).
template <bool two_operands = false>
[[gnu::always_inline]] inline int16_t call_run(EXPR *e, int context, int16_t base, int16_t first, int16_t last) {
    SPAT *old_pattern = mg_current_pattern;
    int16_t level = savestack->fill;
    int16_t old_floor = tmps_floor;
    int16_t sp = first;
    int16_t items = int16_of(last - first);
    int hasargs = (two_operands || e->count >= 2) && (e->arg[2].kind & A_KIND_MASK) != A_NULL;

    STAB *stab;
    if ((e->arg[1].kind & A_KIND_MASK) == A_WORD)
        stab = e->arg[1].p.stab;
    else
        stab = called_through(e->arg[1].p.stab);
    if (!stab) err_fatal("Undefined subroutine called");
    SUBR *sub = stab_slots(stab)->subroutine;
    if (!sub) {
        sym_value_qualified_name(e->result, stab);
        err_fatal("Undefined subroutine \"%s\" called", str_text(e->result));
    }
    if (e->opcode == O_DBSUBR && !sub->native) {
        STAB *db = sym_lookup("DB'sub", 0);
        SUBR *dbsub = db ? stab_slots(db)->subroutine : nullptr;
        if (!dbsub) err_fatal("No DBsub routine");
        STR *name = stab_scalar(db);
        save_scalar(name);
        sym_value_qualified_name(name, stab);
        sub = dbsub;
    }

    STR *entry;
    CALL_FRAME *f = frame_push_bare(sub, stab, context, hasargs, entry);
    const int16_t mark = savestack->fill;  // the frame's entry
    int16_t call_base = tmps_top;
    tmps_floor = call_base;
    int16_t top;
    const bool native = sub->native;
    if (native) {
        f->hasargs = 0;
        f->saved_args = nullptr;
        f->new_args = nullptr;
        stack->items[sp] = e->result;
        top = static_cast<int16_t>(sub->native(sub->native_index, sp, hasargs ? items : 0));
    } else {
        if (hasargs) {
            STAB *us = underscore();
            f->saved_args = stab_array(us);
            f->new_args = f->kept_args = ary_rewrap_list(f->kept_args, us, items, stack->items + sp + 1);
            stab_slots(us)->array = f->new_args;
        } else {
            f->saved_args = nullptr;
            f->new_args = nullptr;
        }
        enter_depth(f);
        top = run_body(sub, context, int16_of(sp - 1));
    }

    tmps_floor = old_floor;
    // Only copies of the call's values go back; everything else the call
    // made as temporaries goes now, so a statement's temporaries grow with
    // the depth of its calls, not their number. A scalar result that is the
    // call's newest temporary and the last value (the copy `return` made)
    // is that copy already.
    if (top == base + 1 && result_handed(native, context, stack->items[top], call_base)) {
        if (tmps_top > call_base + 1) tmps_free_under_newest(call_base);
        call_handed = stack->items[top];
    } else {
        for (int16_t i = int16_of(base + 1); i <= top; i++) {
            if (!stack->items[i]) continue;
            STR *copy = str_alloc(0);
            str_copy(copy, stack->items[i]);
            stack->items[i] = copy;
        }
        drop_release_temps(call_base);
        for (int16_t i = int16_of(base + 1); i <= top; i++)
            if (stack->items[i]) tmps_push(stack->items[i]);
    }
    // What the body saved, then the frame's own entry, taken here rather
    // than through restorelist's dispatch; then the debugger's name.
    if (savestack->fill > mark) restorelist(mark);
    if (savestack->fill == mark && savestack->items[mark] == entry) [[likely]] {
        const int16_t below = int16_of(mark - 1);
        savestack->items[mark] = nullptr;
        savestack->fill = below;
        if (f->hasargs) frame_exit<true>(entry);
        else frame_exit(entry);
        // Below the frame's entry only the debugger's name, if any.
        if (below > level) restorelist(level);
    } else if (savestack->fill > level) {
        restorelist(level);
    }
    mg_current_pattern = old_pattern;
    return top;
}

}  // namespace

int16_t do_subr(EXPR *e, int context, int16_t *arglast) {
    return call_run(e, context, arglast[0], arglast[1], arglast[2]);
}

int16_t sub_call_short(EXPR *e, int gimme, int16_t sp) {
    stack_check();
    int16_t arglast[ARGLAST_SIZE];
    call_operands(e, sp, arglast);
    return call_run<true>(e, gimme, arglast[0], arglast[1], arglast[2]);
}

// The handler of a signal runs as a scalar call with the signal's name as
// its only argument, on a result stack of its own so the interrupted
// statement's values stay where they are.
void sig_call_handler(int num, STAB *handler) {
    SUBR *sub = stab_slots(handler)->subroutine;
    int16_t level = savestack->fill;
    int16_t old_floor = tmps_floor;
    ARRAY *own_stack = ary_create(nullptr);
    own_stack->owns = 0;
    save_stack_ptr(&stack);
    CALL_FRAME *f = sub_frame_push(sub, handler, G_SCALAR, 1);
    STAB *us = exec_underscore();
    f->saved_args = stab_array(us);
    ARRAY *args = ary_create(us);
    args->owns = 0;
    STR *name = str_from_text(sig_names[num], 0);
    tmps_push(name);
    name->flags &= static_cast<uint8_t>(~SF_TEMP);  // @_ borrows it: nothing may take its buffer
    ary_append(args, name);
    f->new_args = args;
    stab_slots(us)->array = args;
    stack = own_stack;
    exec_stack_room(0);
    sub_enter_depth(f);
    tmps_floor = tmps_top;
    cmd_exec(sub->body, G_SCALAR, -1);
    tmps_floor = old_floor;
    restorelist(level);
    ary_destroy(own_stack);
}
