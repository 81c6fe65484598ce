// The drop lists and their sweep.
//
// A sweep gathers what the holders point at: the result stack up to the top
// of the running statement (every enclosing evaluation keeps its values
// below the top it handed down; a call's arguments above it are in its @_),
// each result stack that a sort or a signal handler set aside (whole), the
// last-value record that `last` reads, and from the save stack the
// variables of scalar pairs, the slots that foreach, grep and sort alias
// with the values they held before, and the @_ of every running call. A
// dropped value none of them names is released; the others wait. A dropped
// format waits until no write is filling.
//
// The lists have no 16-bit bound. A sweep costs the holders plus the list,
// so the next one waits until at least as many values have dropped: the
// cost stays linear in the drops and the holders' growth. At the outermost
// level (the main result stack empty, no call running, a short save stack)
// the holders cost next to nothing and every boundary sweeps, so what a
// statement dropped there is back by the time the next one starts.
#include "exec/drop.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/construct.h"
#include "exec/eval.h"
#include "exec/save.h"
#include "exec/subr.h"
#include "platform/platform.h"
#include "values/array.h"
#include "values/str.h"

size_t drop_pending = 0;

namespace {

constexpr size_t kMinBatch = 256;        // drops between two sweeps inside calls and loops, at least
constexpr int16_t kOutermostSaves = 64;  // a save stack this short costs nothing to read
constexpr size_t kLinearHolders = 16;    // fewer holders than this are compared one by one

STR **values = nullptr;
size_t value_count = 0;
size_t value_room = 0;
FMTFIELD **formats = nullptr;
size_t format_count = 0;
size_t format_room = 0;
size_t next_sweep = kMinBatch;
bool deferring = false;
ARRAY *main_stack = nullptr;

// What the holders point at, gathered by a sweep, and a set over it.
STR **held = nullptr;
size_t held_count = 0;
size_t held_room = 0;
STR **held_set = nullptr;
size_t held_set_mask = 0;

template <typename T>
void make_room(T **&list, size_t &room, size_t need) {
    if (need <= room) return;
    size_t grown = room ? room * 2 : 256;
    while (grown < need) grown *= 2;
    void *p = std::realloc(list, grown * sizeof(T *));
    if (!p) {
        fputs("Out of memory!\n", stderr);
        plat_exit(1);
    }
    list = static_cast<T **>(p);
    room = grown;
}

void hold(STR *s) {
    if (!s) return;
    make_room(held, held_room, held_count + 1);
    held[held_count++] = s;
}

void hold_range(STR **v, long n) {
    for (long i = 0; i < n; i++) hold(v[i]);
}

void gather(int16_t sp) {
    held_count = 0;
    long top = sp;
    hold(last_value_scalar);
    if (!last_value_scalar && last_value_size > 0 && last_value_base + last_value_size > top)
        top = last_value_base + last_value_size;
    if (top > stack->max) top = stack->max;
    hold_range(stack->items, top + 1);
    // Newest first, as restorelist reads it: a copy's variable is below it.
    for (long i = savestack->fill; i >= 0; i--) {
        STR *e = savestack->items[i];
        switch (e->state) {
        case SAVE_SCALAR:
        case SAVE_LIST:
            if (i > 0) hold(savestack->items[--i]);
            break;
        case SAVE_VALUE_PTR:
            hold(*static_cast<STR **>(e->magic_table));
            hold(e->link);
            break;
        case SAVE_STACK_PTR: {
            ARRAY *set_aside = static_cast<ARRAY *>(e->num.datum);
            if (set_aside && set_aside->items) hold_range(set_aside->items, set_aside->max + 1);
            break;
        }
        default:
            break;
        }
    }
    for (CALL_FRAME *f = call_frame_current; f; f = f->prev) {
        ARRAY *args = f->new_args;
        if (args && args->items) hold_range(args->items, args->fill + 1);
    }
}

size_t slot_of(const STR *p) {
    uint64_t h = reinterpret_cast<uintptr_t>(p);
    h ^= h >> 29;
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & held_set_mask;
}

void build_set() {
    size_t cap = 64;
    while (cap < 2 * held_count) cap *= 2;
    if (cap != held_set_mask + 1 || !held_set) {
        std::free(held_set);
        held_set = static_cast<STR **>(std::malloc(cap * sizeof(STR *)));
        if (!held_set) {
            fputs("Out of memory!\n", stderr);
            plat_exit(1);
        }
        held_set_mask = cap - 1;
    }
    std::memset(held_set, 0, cap * sizeof(STR *));
    for (size_t i = 0; i < held_count; i++) {
        size_t k = slot_of(held[i]);
        while (held_set[k] && held_set[k] != held[i]) k = (k + 1) & held_set_mask;
        held_set[k] = held[i];
    }
}

bool is_held(const STR *s) {
    if (held_count < kLinearHolders) {
        for (size_t i = 0; i < held_count; i++)
            if (held[i] == s) return true;
        return false;
    }
    for (size_t k = slot_of(s); held_set[k]; k = (k + 1) & held_set_mask)
        if (held_set[k] == s) return true;
    return false;
}

void sweep(int16_t sp) {
    gather(sp);
    if (held_count >= kLinearHolders) build_set();
    // Releasing can drop more (a value's tree, a format's values): those
    // come after n and wait for the next sweep.
    size_t n = value_count;
    size_t kept = 0;
    for (size_t i = 0; i < n; i++) {
        STR *s = values[i];
        if (held_count && is_held(s)) values[kept++] = s;
        else str_release(s);
    }
    if (value_count > n) std::memmove(values + kept, values + n, (value_count - n) * sizeof(STR *));
    value_count = kept + (value_count - n);
    if (form_fill_depth == 0)
        while (format_count) format_release(formats[--format_count]);
    drop_pending = value_count + format_count;
    size_t batch = held_count + value_count;
    next_sweep = value_count + (batch > kMinBatch ? batch : kMinBatch);
}

bool in_region(STR **v, long n, const STR *s) {
    for (long i = 0; i < n; i++)
        if (v[i] == s) return true;
    return false;
}

}  // namespace

void drop_release_temps_above(int16_t floor) {
    STR *scalar = last_value_scalar;
    long lo = 0;
    long n = 0;
    if (!scalar && last_value_size > 0) {
        lo = last_value_base + 1L;
        long hi = last_value_base + static_cast<long>(last_value_size);
        if (hi > stack->max) hi = stack->max;
        if (lo < 0) lo = 0;
        n = hi - lo + 1;
    }
    if (!scalar && n <= 0) {
        tmps_free_above(floor);
        return;
    }
    bool use_set = n >= static_cast<long>(kLinearHolders);
    if (use_set) {
        held_count = 0;
        hold_range(stack->items + lo, n);
        build_set();
    }
    while (tmps_top > floor) {
        STR *s = tmps_list[tmps_top];
        tmps_list[tmps_top] = nullptr;
        tmps_top--;
        bool named = s == scalar || (n > 0 && (use_set ? is_held(s) : in_region(stack->items + lo, n, s)));
        if (named) drop_value(s);
        else str_release(s);
    }
}

void drop_start() {
    ary_drop_hook = drop_value;
    format_drop_hook = drop_format;
    deferring = true;
    str_hold_back_released();
    // A run in the same process (the fuzz harness) forgets what an earlier
    // run left waiting: it belonged to that run's structures.
    value_count = 0;
    format_count = 0;
    drop_pending = 0;
    next_sweep = kMinBatch;
    form_fill_depth = 0;
    main_stack = stack;
}

void drop_value(STR *s) {
    if (!s || s == &str_undef_value) return;
    make_room(values, value_room, value_count + 1);
    values[value_count++] = s;
    drop_pending++;
}

STR *drop_removed(STR *s) {
    if (!s || s == &str_undef_value) return s;
    if (deferring) drop_value(s);
    else str_make_temp(s);
    return s;
}

void drop_format(FMTFIELD *chain) {
    if (!chain) return;
    if (form_fill_depth == 0) {
        format_release(chain);
        return;
    }
    make_room(formats, format_room, format_count + 1);
    formats[format_count++] = chain;
    drop_pending++;
}

void drop_statement(int16_t sp) {
    bool outermost = sp < 0 && stack == main_stack && !call_frame_current && savestack->fill < kOutermostSaves;
    if (outermost || value_count >= next_sweep || (format_count && form_fill_depth == 0)) sweep(sp);
}
