// The sweep of what waits to be released.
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
// A sweep costs the holders plus the list, so the next one waits until at
// least as many values have dropped: the cost stays linear in the drops and
// the holders' growth. At the outermost level (the main result stack empty,
// no call running, a short save stack) the holders cost next to nothing, so
// a boundary there sweeps as soon as a small batch waits: what a statement
// dropped in bulk is back when the next one starts, and no more than that
// batch ever waits for long.
#include "exec/run/drop.h"

#include <cstdint>
#include <cstring>

#include "compiler/tree/construct.h"
#include "exec/run/eval.h"
#include "exec/run/save.h"
#include "exec/run/subr.h"
#include "values/array.h"
#include "values/mem.h"
#include "values/narrow.h"
#include "values/str.h"

namespace {

constexpr size_t kMinBatch = 256;        // drops between two sweeps inside calls and loops, at least
constexpr int16_t kOutermostSaves = 64;  // a save stack this short costs nothing to read
constexpr size_t kOutermostBatch = 64;   // drops the outermost level lets gather before a sweep
constexpr size_t kLinearHolders = 16;    // fewer holders than this are compared one by one

FMTFIELD **formats = nullptr;
size_t formats_waiting = 0;
size_t format_room = 0;
size_t next_sweep = kMinBatch;       // a sweep at any level from this count on
size_t outermost_at = kOutermostBatch;  // and at the outermost level from this one
ARRAY *main_stack = nullptr;

// What the holders point at, gathered by a sweep, and a set over it.
STR **held = nullptr;
size_t held_count = 0;
size_t held_room = 0;
STR **held_set = nullptr;
size_t held_set_mask = 0;

// Room for n more holders.
void held_room_for(size_t n) {
    if (held_count + n <= held_room) return;
    size_t room = held_room ? held_room : 256;
    while (room < held_count + n) room *= 2;
    held = static_cast<STR **>(mem_realloc(held, room * sizeof(STR *)));
    held_room = room;
}

void hold(STR *s) {
    held_room_for(1);
    if (s) held[held_count++] = s;
}

void hold_range(STR **v, long n) {
    if (n <= 0) return;
    held_room_for(static_cast<size_t>(n));
    for (long i = 0; i < n; i++)
        if (v[i]) held[held_count++] = v[i];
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
        case SAVE_NUMBER: hold(save_number_var(e)); break;
        case SAVE_VALUE_PTR:
            hold(*static_cast<STR **>(e->magic_table));
            hold(e->link);
            break;
        case SAVE_NODES: {
            STR **vars;
            long count, stride;
            save_nodes_held(e, &vars, &count, &stride);
            for (long k = 0; k < count; k++) hold(vars[k * stride]);
            break;
        }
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
        hold(f->head.var);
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
        held_set = static_cast<STR **>(mem_realloc(held_set, cap * sizeof(STR *)));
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
    size_t n = ary_dropped.count;
    size_t kept = 0;
    if (held_count == 0) {
        for (size_t i = 0; i < n; i++) str_release(ary_dropped.items[i]);
    } else if (held_count == 1) {
        for (size_t i = 0; i < n; i++) {
            STR *s = ary_dropped.items[i];
            if (s == held[0]) ary_dropped.items[kept++] = s;
            else str_release(s);
        }
    } else {
        for (size_t i = 0; i < n; i++) {
            STR *s = ary_dropped.items[i];
            if (is_held(s)) ary_dropped.items[kept++] = s;
            else str_release(s);
        }
    }
    size_t later = ary_dropped.count - n;
    if (later) std::memmove(ary_dropped.items + kept, ary_dropped.items + n, later * sizeof(STR *));
    ary_dropped.count = kept + later;
    if (form_fill_depth == 0)
        while (formats_waiting) format_release(formats[--formats_waiting]);
    size_t batch = held_count + ary_dropped.count;
    next_sweep = ary_dropped.count + (batch > kMinBatch ? batch : kMinBatch);
    outermost_at = ary_dropped.count + kOutermostBatch;
    drop_check_at = formats_waiting ? 0 : outermost_at;
}

bool in_region(STR **v, long n, const STR *s) {
    for (long i = 0; i < n; i++)
        if (v[i] == s) return true;
    return false;
}

}  // namespace

size_t drop_check_at = kOutermostBatch;

void drop_release_temps_above(int16_t floor) {
    if (last_value_scalar) {
        tmps_free_above_keeping(floor, last_value_scalar);
        return;
    }
    long lo = last_value_base + 1L;
    long hi = last_value_base + static_cast<long>(last_value_size);
    if (hi > stack->max) hi = stack->max;
    if (lo < 0) lo = 0;
    long n = last_value_size > 0 ? hi - lo + 1 : 0;
    if (n <= 0) {
        tmps_free_above(floor);
        return;
    }
    bool use_set = n >= static_cast<long>(kLinearHolders);
    if (use_set) {
        held_count = 0;
        hold_range(stack->items + lo, n);
        build_set();
    }
    int16_t kept = floor;
    for (int16_t i = int16_of(floor + 1); i <= tmps_top; i++) {
        STR *s = tmps_list[i];
        tmps_list[i] = nullptr;
        if (use_set ? is_held(s) : in_region(stack->items + lo, n, s)) tmps_list[kept = int16_of(kept + 1)] = s;
        else str_release(s);
    }
    tmps_top = kept;
}

STR *const *drop_gather_holders(int16_t top, size_t most, size_t *count) {
    // Where the holders themselves are many to read, a refill is not worth it.
    constexpr long kReach = 64;
    if (top >= kReach || savestack->fill >= kReach) return nullptr;
    long frames = 0;
    for (CALL_FRAME *f = call_frame_current; f; f = f->prev)
        if (++frames > kReach) return nullptr;
    gather(top);
    if (held_count > most) return nullptr;
    *count = held_count;
    return held;
}

void drop_start() {
    ary_dropped.deferring = true;
    format_drop_hook = drop_format;
    str_hold_back_released();
    // A run in the same process (the fuzz harness) forgets what an earlier
    // run left waiting: it belonged to that run's structures.
    ary_dropped.count = 0;
    formats_waiting = 0;
    next_sweep = kMinBatch;
    outermost_at = kOutermostBatch;
    drop_check_at = kOutermostBatch;
    form_fill_depth = 0;
    main_stack = stack;
}

STR *drop_removed(STR *s) {
    if (!s || s == &str_undef_value) return s;
    if (ary_dropped.deferring) ary_drop(s);
    else str_make_temp(s);
    return s;
}

void drop_format(FMTFIELD *chain) {
    if (!chain) return;
    if (form_fill_depth == 0) {
        format_release(chain);
        return;
    }
    if (formats_waiting == format_room) {
        format_room = format_room ? format_room * 2 : 16;
        formats = static_cast<FMTFIELD **>(mem_realloc(formats, format_room * sizeof(FMTFIELD *)));
    }
    formats[formats_waiting++] = chain;
    drop_check_at = 0;
}

void drop_statement_work(int16_t floor, int16_t sp) {
    drop_release_temps(floor);
    if (ary_dropped.count < drop_check_at) return;
    if (ary_dropped.count >= next_sweep || (formats_waiting && form_fill_depth == 0)) {
        sweep(sp);
        return;
    }
    if (ary_dropped.count < outermost_at) return;
    if (sp < 0 && stack == main_stack && !call_frame_current && savestack->fill < kOutermostSaves) sweep(sp);
}
