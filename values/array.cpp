// Arrays: a vector of STR pointers whose element 0 may sit past the start of
// the allocation. Taking the first element only advances `items`; the slack
// so left at the front is reused by a later prepend or taken back when the
// vector must grow. Slots between fill + 1 and max are empty or hold stale
// elements left by lowering the last index; an owning array releases those
// when the fill rises over them again. The vector is a single allocation of
// 16-bit size, as on the original machine: at most 16,383 slots.
#include "values/array.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "values/mem.h"
#include "values/narrow.h"
#include "values/str.h"

ARY_DROPPED ary_dropped = {nullptr, 0, 0, false};

void ary_dropped_grow() {
    size_t room = ary_dropped.room ? ary_dropped.room * 2 : 256;
    ary_dropped.items = static_cast<STR **>(mem_realloc(ary_dropped.items, room * sizeof(STR *)));
    ary_dropped.room = room;
}

namespace {

constexpr long kSlotBytes = 4;           // a far pointer on the original machine
constexpr int16_t kMaxIndex = 16382;     // 16,383 slots: the vector stays below 64 KB

// A vector that would pass the 16-bit allocation size ends the run the way
// an oversized text does, instead of wrapping.
[[noreturn]] void too_large(long slots) {
    fprintf(stderr, "Allocation too large: %lx\n", static_cast<unsigned long>(slots * kSlotBytes));
    plat_exit(1);
}

STR **alloc_slots(STR **old, long count) {
    return static_cast<STR **>(mem_realloc(old, static_cast<size_t>(count) * sizeof(STR *)));
}

long slack_of(const ARRAY *ar) { return ar->items - ar->base; }

// Takes the front slack back without moving anything (the slack is empty).
void reclaim_slack(ARRAY *ar) {
    long slack = slack_of(ar);
    if (slack) {
        ar->items = ar->base;
        ar->max = int16_of(ar->max + slack);
    }
}

// Makes room up to `index` (above max).
void grow(ARRAY *ar, int16_t index) {
    long new_max;
    if (ar->base) {
        long slack = slack_of(ar);
        if (slack) {
            std::memmove(ar->base, ar->items, static_cast<size_t>(ar->max + 1) * sizeof(STR *));
            std::memset(ar->base + ar->max + 1, 0, static_cast<size_t>(slack) * sizeof(STR *));
            ar->max = int16_of(ar->max + slack);
            ar->items = ar->base;
            if (ar->max - 10 >= index) return;
            new_max = ar->max + index;
        } else {
            new_max = ar->max / 5 + index;
        }
        if (index > kMaxIndex) too_large(index + 1L);
        if (new_max > kMaxIndex) new_max = kMaxIndex;
        ar->base = alloc_slots(ar->base, new_max + 1);
        std::memset(ar->base + ar->max + 1, 0, static_cast<size_t>(new_max - ar->max) * sizeof(STR *));
    } else {
        new_max = index < 4 ? 4 : index;
        if (index > kMaxIndex) too_large(index + 1L);
        ar->base = alloc_slots(nullptr, new_max + 1);
        std::memset(ar->base, 0, static_cast<size_t>(new_max + 1) * sizeof(STR *));
    }
    ar->items = ar->base;
    ar->max = static_cast<int16_t>(new_max);
}

STR *new_lenvar(STAB *owner) {
    STR *lenvar = str_alloc(0);
    str_attach_magic(lenvar, owner, '#', nullptr, 0);
    return lenvar;
}

// A kept array's $# value, now for another owner: undefined until read.
void reset_lenvar(STR *&lenvar, STAB *owner) {
    if (!lenvar->link || lenvar->link->magic_kind != '#') {
        str_release(lenvar);
        lenvar = new_lenvar(owner);
        return;
    }
    // Undefined as str_copy would make it; one with no text needs only its number dropped.
    if (lenvar->flags || lenvar->is_glob)
        str_copy(lenvar, nullptr);
    else
        lenvar->num_ok = 0;
    lenvar->link->num.owner = owner;
}

ARRAY *new_array(STAB *owner, uint8_t owns) {
    ARRAY *ar = static_cast<ARRAY *>(mem_calloc(1, sizeof(ARRAY)));
    ar->max = -1;
    ar->fill = -1;
    ar->owns = owns;
    ar->lenvar = new_lenvar(owner);
    return ar;
}

// Every call makes and drops a non-owning array for its @_: a few dropped
// ones are kept, record and short vector, for the next calls.
struct SPARE_ARRAY {
    ARRAY *ar;
    long slots;  // the vector's known size
};
constexpr int kSpareArrays = 16;
constexpr long kSpareSlots = kAryKeptSlots;
SPARE_ARRAY spare_arrays[kSpareArrays];
int spare_count = 0;

bool keep_spare(ARRAY *ar) {
    if (ar->owns & AF_OWNS || spare_count >= kSpareArrays) return false;
    long slots = ar->base ? std::max(slack_of(ar) + ar->max + 1, 1L) : 0;  // never less than it has
    if (slots > kSpareSlots) return false;
    spare_arrays[spare_count++] = {ar, slots};
    return true;
}

}  // namespace

ARRAY *ary_create(STAB *owner) { return new_array(owner, AF_OWNS); }

ARRAY *ary_wrap_list(STAB *owner, int32_t count, STR **vec) {
    if (count < 0) count = 0;
    if (count > kMaxIndex) too_large(count + 1L);
    int32_t slots = std::max(count, 1);  // a vector even for no arguments
    ARRAY *ar;
    if (spare_count) {
        SPARE_ARRAY spare = spare_arrays[--spare_count];
        ar = spare.ar;
        reset_lenvar(ar->lenvar, owner);
        if (spare.slots < slots) ar->base = alloc_slots(ar->base, slots);
    } else {
        ar = new_array(owner, 0);
        ar->base = alloc_slots(nullptr, slots);
    }
    ary_borrow_into(ar, count, vec);
    return ar;
}

ARRAY *ary_rewrap_list_slow(ARRAY *kept, STAB *owner, int32_t count, STR **vec) {
    if (!kept) return ary_wrap_list(owner, count, vec);
    if (count < 0) count = 0;
    if (count > kMaxIndex) too_large(count + 1L);
    ARRAY *ar = kept;
    reset_lenvar(ar->lenvar, owner);
    long slots = std::max(count, 1);
    if (slack_of(ar) + ar->max + 1 < slots) ar->base = alloc_slots(ar->base, slots);
    ary_borrow_into(ar, count, vec);
    return ar;
}

STR *ary_get(ARRAY *ar, int16_t index, int lvalue) {
    if (index < 0) return &str_undef_value;
    if (index <= ar->fill) {
        if (ar->items[index]) return ar->items[index];
        if (!lvalue) return &str_undef_value;
        STR *s = str_alloc(0);
        ary_put(ar, index, s);
        return s;
    }
    if (!lvalue) return &str_undef_value;
    if (!(ar->owns & AF_OWNS)) return str_temp_copy(&str_undef_value);  // @_ does not grow
    STR *s = str_alloc(0);
    ary_put(ar, index, s);
    return s;
}

int ary_put(ARRAY *ar, int16_t index, STR *value) {
    if (index < 0) return 0;
    if (index > ar->max) grow(ar, index);
    int replaced = 0;
    if (ar->owns & AF_OWNS) {
        while (ar->fill < index) {
            ar->fill++;
            if (ar->fill < index && ar->items[ar->fill]) {
                ary_drop(ar->items[ar->fill]);
                ar->items[ar->fill] = nullptr;
            }
        }
        if (ar->items[index]) {
            ary_drop(ar->items[index]);
            replaced = 1;
        }
    }
    ar->items[index] = value;
    return replaced;
}

// ary_put at fill + 1, written out: the save stack grows by it on every call.
void ary_append(ARRAY *ar, STR *value) {
    if (ar->fill >= kMaxIndex) too_large(ar->fill + 2L);
    int16_t index = int16_of(ar->fill + 1);
    ar->fill = index;
    if (index > ar->max) grow(ar, index);
    if ((ar->owns & AF_OWNS) && ar->items[index]) ary_drop(ar->items[index]);
    ar->items[index] = value;
}

STR *ary_take_last(ARRAY *ar) {
    if (ar->fill < 0) return nullptr;
    STR *s = ar->items[ar->fill];
    ar->items[ar->fill] = nullptr;
    ar->fill--;
    return s;
}

STR *ary_take_first(ARRAY *ar) {
    if (ar->fill < 0) return nullptr;
    STR *s = ar->items[0];
    ar->items[0] = nullptr;
    ar->items++;
    ar->max--;
    ar->fill--;
    return s;
}

void ary_prepend_slots(ARRAY *ar, int16_t count) {
    if (count <= 0) return;
    if (slack_of(ar) >= count) {
        ar->items -= count;
        for (int i = 0; i < count; i++) ar->items[i] = nullptr;
        ar->max = int16_of(ar->max + count);
        ar->fill = int16_of(ar->fill + count);
        return;
    }
    long old_fill = ar->fill;
    long new_fill = old_fill + count;
    if (new_fill > kMaxIndex) too_large(new_fill + 1);
    ary_put(ar, static_cast<int16_t>(new_fill), nullptr);
    ar->fill = static_cast<int16_t>(new_fill);
    for (long i = old_fill; i >= 0; i--) ar->items[i + count] = ar->items[i];
    for (int i = 0; i < count; i++) ar->items[i] = nullptr;
}

int16_t ary_last_index(ARRAY *ar) { return ar->fill; }

void ary_set_last_index(ARRAY *ar, int16_t index) {
    if (index < 0) index = -1;
    if (index <= ar->max) {
        // Raising the fill over stale slots must not bring their old
        // elements back: they are not part of the array's value.
        for (int i = ar->fill + 1; i <= index; i++) {
            if (ar->items[i] && (ar->owns & AF_OWNS)) ary_drop(ar->items[i]);
            ar->items[i] = nullptr;
        }
        ar->fill = index;  // elements above stay as stale slots
        return;
    }
    ary_put(ar, index, nullptr);
    ar->fill = index;
}

void ary_empty(ARRAY *ar) {
    if (!ar || !(ar->owns & AF_OWNS) || ar->max < 0) return;
    reclaim_slack(ar);
    for (int i = 0; i <= ar->max; i++) {
        if (ar->items[i]) ary_drop(ar->items[i]);
        ar->items[i] = nullptr;
    }
    ar->fill = -1;
}

void ary_destroy(ARRAY *ar) {
    if (!ar) return;
    if (ar->base) {
        reclaim_slack(ar);
        if (ar->owns & AF_OWNS)
            for (int i = 0; i <= ar->max; i++) ary_drop(ar->items[i]);
    }
    if (keep_spare(ar)) return;
    ary_drop(ar->lenvar);  // $#name may be on the result stack too
    std::free(ar->base);
    std::free(ar);
}
