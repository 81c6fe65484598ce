// The operators on whole lists of the result stack: push and unshift of
// several values, slices, splice, grep, reverse, the list range and list
// repetition, caller, times, the time lists, keys, values and each. Each
// takes arglast and returns the new top; its values start at arglast[0]+1.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "compiler/tree/cmd.h"
#include "compiler/tree/construct.h"
#include "compiler/tree/expr.h"
#include "exec/run/drop.h"
#include "exec/run/eval.h"
#include "exec/lists/ops.h"
#include "exec/run/save.h"
#include "exec/run/subr.h"
#include "compiler/error.h"
#include "values/mem.h"
#include "values/search.h"
#include "regex/regexp.h"
#include "values/array.h"
#include "values/hash.h"
#include "values/magic.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/stab.h"
#include "values/str.h"

namespace {

inline void put(int16_t ix, STR *v) {
    // Room is made before stack->items is read, since growing the stack may move the array. For
    // the same reason callers should not keep a pointer into it across a put.
    exec_stack_room(ix);
    stack->items[ix] = v;
}

inline int16_t int16_value(STR *v) { return int16_of_double(str_number(v)); }

// The copy is not put on the temporaries list, so whoever calls this must store or release it. A
// null v gives a newly allocated empty value.
STR *new_copy(STR *v) {
    STR *c = str_alloc(0);
    if (v) str_copy(c, v);
    return c;
}

// The temporaries list releases the value, so callers only place it on the stack and never free
// it.
STR *temp_number(double n) {
    STR *s = str_from_number(n);
    tmps_push(s);
    return s;
}

// One scalar result at arglast[0]+1, with its magic assignment.
int16_t scalar_result(STR *result, int16_t *arglast) {
    // Magic runs after the caller has filled in result and before the value is handed on.
    if (result->link) mg_set(result->link, result);
    int16_t sp = int16_of(arglast[0] + 1);
    put(sp, result);
    return sp;
}

// A hash entry's key as a temporary of the statement.
STR *key_temp(HASH_ENTRY *en) {
    int32_t klen;
    char *key = htab_iter_key(en, &klen);
    STR *k = str_alloc(0);
    str_set_counted(k, key, static_cast<uint32_t>(klen));
    tmps_push(k);
    return k;
}

}  // namespace

// Appends the values in slots arglast[1]+1 to arglast[2] in order. The array gets copies, because
// the stacked values may be temporaries or variables that change later. Returns the last element
// added, or the shared undefined value when the list is empty.
STR *do_push(ARRAY *ar, int16_t *arglast) {
    STR *last = &str_undef_value;
    for (int16_t k = int16_of(arglast[1] + 1); k <= arglast[2]; k++) {
        last = new_copy(stack->items[k]);
        ary_append(ar, last);
    }
    return last;
}

void do_unshift(ARRAY *ar, int16_t *arglast) {
    int16_t n = int16_of(arglast[2] - arglast[1]);
    if (n <= 0) return;
    // All n slots are opened at once and then filled from the front, so unshifting 1, 2 puts 1 at
    // index 0 and 2 at index 1. Prepending one value at a time would reverse them.
    ary_prepend_slots(ar, n);
    for (int16_t i = 0; i < n; i++) ary_put(ar, i, new_copy(stack->items[arglast[1] + 1 + i]));
}

// Subscripts lie in slots arglast[1]+1 to arglast[2]; a list slice also has its values above them,
// up to arglast[3]. Results are written from slot arglast[1], one below the subscripts, so a list
// result ends at arglast[2]-1.
int16_t do_slice(STAB *s, STR *, SLICE_KIND kind, int lvalue, int context, int16_t *arglast) {
    int16_t sp = arglast[1];
    int16_t max = arglast[2];
    ARRAY *ar = nullptr;
    HASH *tb = nullptr;
    int magic = 0;
    if (kind == SLICE_ARRAY) {
        ar = stab_array(sym_ensure_array(s));
    } else if (kind == SLICE_HASH) {
        tb = stab_hash(sym_ensure_hash(s));
        // Only elements about to be assigned need magic, and only in these two hashes; element()
        // attaches it to each value it fetches.
        if (lvalue) {
            if (s == sym_lookup("ENV", 1)) magic = 'E';
            else if (s == sym_lookup("SIG", 1)) magic = 'S';
        }
    }
    auto element = [&](STR *sub) -> STR * {
        if (!sub) return &str_undef_value;
        if (kind == SLICE_LIST) {
            // Subscript k names the k-th value of the list, which lies just
            // above the subscripts; anything outside the list is absent.
            int32_t ix = static_cast<int32_t>(int16_value(sub)) - mg_arybase + arglast[2] + 1;
            // With arglast[2] at 5 and a base of 0, subscript 0 names slot 6. Subscript -1 would
            // name slot 5, which holds a subscript, so a negative one gives undefined and does not
            // count from the end.
            if (ix <= arglast[2] || ix > arglast[3]) return &str_undef_value;
            STR *v = stack->items[ix];
            return v ? v : &str_undef_value;
        }
        if (kind == SLICE_ARRAY) return ary_get(ar, int16_of(int16_value(sub) - mg_arybase), lvalue);
        const char *key = str_text(sub);
        uint32_t klen = str_length(sub);
        STR *v = htab_get(tb, key, klen, lvalue);
        if (magic) str_attach_magic(v, s, magic, key, klen);
        return v;
    };
    if (context == G_ARRAY) {
        // Each result lands one slot below the subscript just read, so no unread subscript is
        // overwritten, nor are the list values above max.
        for (int16_t i = int16_of(sp + 1); i <= max; i++) stack->items[i - 1] = element(stack->items[i]);
        return int16_of(max - 1);
    }
    // Scalar context looks up the last subscript only, so an lvalue slice touches no other
    // element.
    stack->items[sp] = max > sp ? element(stack->items[max]) : &str_undef_value;
    return sp;
}

// The optional offset, length and replacement values lie in slots arglast[1]+1 to arglast[2]. The
// steps depend on their order: clamp the range, copy the replacements, stack the removed elements,
// move the tail, then store the copies.
int16_t do_splice(ARRAY *ar, int context, int16_t *arglast) {
    int16_t first = int16_of(arglast[1] + 1);
    int16_t last = arglast[2];
    int32_t fill = ar->fill;
    int32_t offset = 0;
    if (first <= last) {
        offset = int16_value(stack->items[first]);
        // A negative offset counts from the end: with five elements fill is 4, and -2 becomes 3,
        // the fourth element. The array base applies only to offsets counted from the front.
        if (offset < 0) offset += fill + 1;
        else offset -= mg_arybase;
    }
    int32_t length;
    if (first + 1 <= last) {
        length = int16_value(stack->items[first + 1]);
        if (length < 0) length = 0;
    } else {
        // With no length given, the allocated size is at least as large as any possible remainder;
        // the clamp on after cuts it to what is really there.
        length = ar->max + 1;
    }
    if (offset < 0) {
        // The part of the range before the array is taken off the length. With five elements,
        // offset -7 and length 3, offset becomes -2, length drops to 1 and the removal starts at
        // 0.
        length += offset;
        offset = 0;
        if (length < 0) length = 0;
    }
    if (offset > fill + 1) offset = fill + 1;
    // With five elements, offset 3 and length 4, after is 5 - 7 = -2, so length shrinks to 2. From
    // here on offset + length never exceeds fill + 1.
    int32_t after = fill + 1 - (offset + length);
    if (after < 0) {
        length += after;
        after = 0;
    }
    // An array with no storage yet gets it by a store to slot 0; resetting fill makes it empty
    // again, and the code below can then use ar->items directly.
    if (ar->max < 0) {
        ary_put(ar, 0, nullptr);
        ar->fill = -1;
    }

    // The replacement values are copied before anything moves: they may be
    // elements about to be removed, and the removed ones are stacked over
    // them.
    int32_t n = last - first - 1;
    // With only an offset n comes out as -1, and with no operands at all as -2; both mean no
    // replacement values.
    if (n < 0) n = 0;
    STR **copies = n ? static_cast<STR **>(mem_alloc(static_cast<size_t>(n) * sizeof(STR *))) : nullptr;
    for (int32_t k = 0; k < n; k++) copies[k] = new_copy(stack->items[first + 2 + k]);
    // The change in the number of elements, and so the distance the tail has to move.
    int32_t diff = n - length;
    // An array that does not own its elements must not release them when they are taken out.
    bool owned = (ar->owns & AF_OWNS) != 0;

    int16_t top;
    if (context == G_ARRAY) {
        for (int32_t k = 0; k < length; k++) {
            STR *v = ar->items[offset + k];
            // A removed element that goes back on the stack passes through drop_removed, while
            // those the scalar case does not return go to ary_drop.
            if (owned) drop_removed(v);
            put(int16_of(arglast[0] + 1 + k), v);
        }
        top = int16_of(arglast[0] + length);
    } else {
        // Scalar context returns the last removed element, or the undefined value when nothing was
        // removed or its slot was empty.
        STR *lastv = &str_undef_value;
        if (length > 0) {
            for (int32_t k = 0; k < length - 1; k++)
                if (owned) ary_drop(ar->items[offset + k]);
            lastv = ar->items[offset + length - 1];
            if (owned) drop_removed(lastv);
            if (!lastv) lastv = &str_undef_value;
        }
        put(int16_of(arglast[0] + 1), lastv);
        top = int16_of(arglast[0] + 1);
    }

    if (diff < 0) {
        // Moving down runs upwards so that no source is overwritten before it is read. With fill
        // 4, offset 1, length 3 and one new value, diff is -2: element 4 moves to 2, slots 3 and 4
        // are cleared and fill becomes 2. Without the clearing, a moved element would be held in
        // two slots.
        for (int32_t i = offset + length; i <= fill; i++) ar->items[i + diff] = ar->items[i];
        for (int32_t i = fill + diff + 1; i <= fill; i++) ar->items[i] = nullptr;
        ar->fill = int16_of(fill + diff);
    } else if (diff > 0) {
        // Clear the slots the array grows over first, so that raising the
        // fill releases no stale element that a moved one now needs.
        ary_set_last_index(ar, int16_of(fill + diff));
        // Moving up runs from the top down for the same reason: with fill 4 and diff 2, element 4
        // goes to 6 before element 2 goes to 4.
        for (int32_t i = fill; i >= offset + length; i--) ar->items[i + diff] = ar->items[i];
    }
    // Plain stores that release nothing: whatever pointers these slots still hold were removed or
    // moved above. The array takes over the copies, and only the block that listed them is freed.
    for (int32_t k = 0; k < n; k++) ar->items[offset + k] = copies[k];
    free(copies);
    return top;
}

// Runs the test once for each value with $_ pointing at the value itself, not a copy, so a test
// that assigns to $_ changes the original. Values that pass are packed down over the list as it
// goes.
int16_t do_grep(EXPR *e, STR *result, int context, int16_t *arglast) {
    int16_t level = savestack->fill;
    SPAT *old_pattern = mg_current_pattern;
    int16_t old_floor = tmps_floor;
    STAB *us = exec_underscore();
    // Saves the pointer in $_ on the save stack; restorelist(level) puts it back after the loop.
    save_value_ptr(&stab_slots(us)->scalar);
    // Temporaries that exist already, perhaps including the values being tested, stay below the
    // floor while the test runs.
    tmps_floor = tmps_top;
    // A test that is not yet an expression node is wrapped in one, in the tree itself, because the
    // loop needs something it can evaluate afresh for each value.
    if ((e->arg[1].kind & A_KIND_MASK) != A_EXPR) {
        // The new item node evaluates the operand; grep itself must not.
        expr_operand_as_node(e, 1);
        e->arg[1].p.expr->arg[1].kind &= static_cast<uint16_t>(~A_DEFERRED);
        e->arg[1].kind |= A_DEFERRED;
    }
    EXPR *test = e->arg[1].p.expr;
    // dst starts one below the first value read and grows by at most one per turn, so it never
    // reaches a slot still to be read. The returned top fits because arglast[1] is arglast[0]+1.
    int16_t dst = arglast[1];
    for (int16_t k = int16_of(arglast[1] + 1); k <= arglast[2]; k++) {
        STR *v = stack->items[k];
        // The value may stay in the result after the test has used it, so it must not look like a
        // disposable temporary. A null slot gets its own undefined copy, as assigning to $_ would
        // otherwise write into the shared one.
        if (v) v->flags &= static_cast<uint8_t>(~SF_TEMP);
        else v = str_temp_copy(&str_undef_value);
        stab_slots(us)->scalar = v;
        // Evaluation starts above arglast[2], so the verdict arrives in the next slot and the list
        // below is not disturbed.
        expr_eval(test, G_SCALAR, arglast[2]);
        STR *verdict = stack->items[arglast[2] + 1];
        if (verdict && str_truth(verdict)) stack->items[dst++] = v;
        // A match inside the test may change the current pattern; each value, and the code after
        // grep, starts with the one that held before.
        mg_current_pattern = old_pattern;
    }
    restorelist(level);
    tmps_floor = old_floor;
    int16_t passed = int16_of(dst - arglast[1]);
    if (context == G_ARRAY) return int16_of(arglast[0] + passed);
    str_set_number(result, passed);
    return scalar_result(result, arglast);
}

int16_t do_reverse(int16_t *arglast) {
    int16_t lo = int16_of(arglast[1] + 1);
    int16_t hi = arglast[2];
    // The list first moves down one slot and is then swapped from both ends. Values a, b, c in
    // slots 3 to 5 move to 2 to 4, become c, b, a, and the new top is 4.
    for (int16_t k = lo; k <= hi; k++) stack->items[k - 1] = stack->items[k];
    for (int16_t a = int16_of(lo - 1), b = int16_of(hi - 1); a < b; a++, b--) {
        STR *t = stack->items[a];
        stack->items[a] = stack->items[b];
        stack->items[b] = t;
    }
    return int16_of(hi - 1);
}

int16_t do_string_reverse(STR *result, int16_t *arglast) {
    STR *v = arglast[2] > arglast[1] ? stack->items[arglast[2]] : nullptr;
    // Only the last value is reversed. The work is done in result, so the operand keeps its text
    // unless it is result itself, which needs no copy.
    if (v != result) str_copy(result, v ? v : &str_no_value);
    if (result->flags) {
        char *t = result->buf;
        // b is one past the last character to swap, so an empty string ends the loop at once with
        // no unsigned wrap. For "abc" one swap gives "cba", and the middle character stays.
        for (uint32_t a = 0, b = result->length; b > a + 1; a++, b--) {
            char c = t[a];
            t[a] = t[b - 1];
            t[b - 1] = c;
        }
        // A number cached for the old text, such as 12, would be wrong for "21".
        result->num_ok = 0;
    }
    return scalar_result(result, arglast);
}

int16_t do_range(int context, int16_t *arglast) {
    if (context != G_ARRAY) err_fatal("panic: do_range");
    STR *lower = stack->items[arglast[0] + 1];
    STR *upper = stack->items[arglast[0] + 2];
    if (!lower) lower = &str_undef_value;
    if (!upper) upper = &str_undef_value;
    int16_t sp = arglast[0];
    // A lower bound that is text and does not look like a number is stepped as a string, and so is
    // one that starts with '0', since counting would lose the zeros of "01".
    if (lower->num_ok || !(lower->flags & SF_TEXT_OK) || (str_is_numeric(lower) && str_text(lower)[0] != '0')) {
        // The counters are wider than the 16-bit values they hold, so a range ending at 32767 can
        // step past its bound and stop.
        int32_t i = int16_value(lower);
        int32_t max = int16_value(upper);
        if (max >= i) exec_stack_room(int16_of(sp + (max - i + 1)));
        for (; i <= max; i++) put(++sp, temp_number(i));
        return sp;
    }
    STR *final = str_temp_copy(upper);
    STR *s = str_temp_copy(lower);
    // Besides reaching the upper bound, the loop ends when s grows longer than it, or when the
    // increment turns s into a number. This is what stops a range whose upper bound is never met.
    while (!s->num_ok && str_length(s) <= str_length(final) && !str_equal(s, final)) {
        put(++sp, s);
        // The value just stacked must keep its text, so a duplicate is incremented.
        s = str_make_temp(str_duplicate(s));
        str_increment(s);
    }
    // The loop stops before it stacks a value equal to the upper bound, so that one is added here.
    // Equal bounds therefore give exactly one value.
    if (str_equal(s, final)) put(++sp, s);
    return sp;
}

int16_t do_repeat_list(int16_t *arglast) {
    int16_t items = int16_of(arglast[1] - arglast[0]);
    // Read before the copying below, which can overwrite the slot the count is in.
    int16_t count = int16_value(stack->items[arglast[2]]);
    if (count < 1 || items <= 0) return arglast[0];
    int32_t total = static_cast<int32_t>(items) * count;
    // Stack indexes are 16-bit, so the sum is checked in 32 bits before it is narrowed.
    if (arglast[0] + total > 32767) err_fatal("Result stack overflow");
    int16_t top = int16_of(arglast[0] + total);
    exec_stack_room(top);
    if (count > 1) {
        // After the repetition several slots share one value, so none may be treated as a
        // temporary with a single user.
        for (int16_t k = int16_of(arglast[0] + 1); k <= arglast[1]; k++)
            if (stack->items[k]) stack->items[k]->flags &= static_cast<uint8_t>(~SF_TEMP);
    }
    // Two items repeated three times make total 6; slots 2 to 5 take items 0, 1, 0, 1. Pointers
    // are repeated, not values copied.
    for (int32_t k = items; k < total; k++) stack->items[arglast[0] + 1 + k] = stack->items[arglast[0] + 1 + k % items];
    return top;
}

int16_t do_caller(EXPR *e, int n, int context, int16_t *arglast) {
    if (!call_frame_current) err_fatal("There is no caller");
    int32_t level = n >= 1 ? int16_value(stack->items[arglast[0] + 1]) : 0;
    STAB *db = sym_lookup("DB'sub", 0);
    // Checked for null before frames are compared with it, so a frame without a sub cannot match a
    // debugger sub that is not defined.
    SUBR *dbsub = db ? stab_slots(db)->subroutine : nullptr;
    CALL_FRAME *f = call_frame_current;
    for (;;) {
        // Asking for a level beyond the outermost call gives an empty list; so does a negative
        // one, which never counts down to 0.
        if (!f) return arglast[0];
        // The debugger's own frame between a call and its caller is not
        // counted.
        if (db && f->prev && dbsub && f->prev->sub == dbsub) level++;
        if (level == 0) break;
        level--;
        f = f->prev;
    }
    // Package, file and line come from the command that made the call, not from the sub that was
    // called. Without such a command they are main, an empty name and 0.
    CMD *c = f->caller;
    HASH *package = c ? c->package : sym_main_package;
    const char *pkg = package && package->pkg_name ? package->pkg_name : "main";
    int16_t sp = arglast[0];
    if (context != G_ARRAY) {
        str_set_text(e->result, pkg);
        return scalar_result(e->result, arglast);
    }
    STR *v = str_temp_copy(&str_no_value);
    str_set_text(v, pkg);
    put(++sp, v);
    v = str_temp_copy(&str_no_value);
    STR *file = c && c->file ? stab_scalar(c->file) : nullptr;
    if (file) str_copy(v, file);
    put(++sp, v);
    put(++sp, temp_number(c ? c->line : 0));
    // caller without an argument returns three values; with one, it adds the sub's name, the
    // argument flag and the calling context.
    if (n < 1) return sp;
    v = str_temp_copy(&str_no_value);
    if (f->stab) sym_value_qualified_name(v, f->stab);
    put(++sp, v);
    put(++sp, temp_number(f->hasargs));
    put(++sp, temp_number(f->wantarray));
    if (f->hasargs && f->new_args) {
        // The arguments are often temporaries of the calling statement and
        // @DB'args outlives the call: it gets copies, never the values.
        ARRAY *args = stab_array(sym_ensure_array(sym_lookup("DB'args", 1)));
        exec_array_clear_borrowed(args);
        args->fill = -1;
        for (int16_t k = 0; k <= f->new_args->fill; k++) ary_put(args, k, new_copy(f->new_args->items[k]));
    }
    return sp;
}

int16_t do_times(STR *, int context, int16_t *arglast) {
    // No process times here; a scalar use still gets its one value.
    if (context == G_ARRAY) return arglast[0];
    put(int16_of(arglast[0] + 1), &str_undef_value);
    return int16_of(arglast[0] + 1);
}

int16_t do_time_list(STR *result, int32_t when, int local, int context, int16_t *arglast) {
    time_t t = when;
    struct tm buf;
    struct tm *tm = local ? localtime_r(&t, &buf) : gmtime_r(&t, &buf);
    // A time that cannot be broken down gives a single undefined value even in list context, so tm
    // is never read when null.
    if (context != G_ARRAY || !tm) {
        str_copy(result, &str_undef_value);
        return scalar_result(result, arglast);
    }
    const int fields[9] = {tm->tm_sec, tm->tm_min,  tm->tm_hour, tm->tm_mday, tm->tm_mon,
                           tm->tm_year, tm->tm_wday, tm->tm_yday, tm->tm_isdst};
    int16_t sp = arglast[0];
    // The fields go out as C defines them: months count from 0 and years from 1900.
    for (int f : fields) put(++sp, temp_number(int16_of(f)));
    return sp;
}

int16_t do_keys_values(STR *result, HASH *tb, unsigned opcode, int context, int16_t *arglast) {
    // The iterator belongs to the hash and do_each uses it too, so keys or values inside an each
    // loop makes that loop start over.
    htab_iter_start(tb);
    if (context == G_ARRAY) {
        int16_t sp = arglast[0];
        while (HASH_ENTRY *en = htab_iter_step(tb)) {
            // Two separate tests, so an opcode that is neither O_KEYS nor O_VALUES stacks both,
            // key first.
            if (opcode != O_VALUES) put(++sp, key_temp(en));
            if (opcode != O_KEYS) put(++sp, str_temp_copy(htab_iter_value(tb, en)));
        }
        return sp;
    }
    int32_t count = 0;
    while (htab_iter_step(tb)) count++;
    str_set_number(result, count);
    return scalar_result(result, arglast);
}

int16_t do_each(STR *result, HASH *tb, int context, int16_t *arglast) {
    // Carries on from wherever the hash's iterator stands. Nothing here resets it, so successive
    // calls walk the entries one by one.
    HASH_ENTRY *en = htab_iter_step(tb);
    if (!en) {
        // The end: an empty list, or in scalar context the one undefined value.
        if (context == G_ARRAY) return arglast[0];
        put(int16_of(arglast[0] + 1), &str_undef_value);
        return int16_of(arglast[0] + 1);
    }
    int16_t sp = arglast[0];
    if (context == G_ARRAY) {
        // The key is a temporary of the statement rather than a value the
        // next `each` releases: a foreach over the pair may still alias it.
        put(++sp, key_temp(en));
    }
    // Scalar context returns this value without its key. scalar_result would not fit here, as it
    // writes to arglast[0]+1, where the key lies in list context.
    str_copy(result, htab_iter_value(tb, en));
    if (result->link) mg_set(result->link, result);
    put(++sp, result);
    return sp;
}
