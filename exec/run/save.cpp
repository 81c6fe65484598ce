// The save stack. Each entry is a STR whose `state` byte holds its kind;
// the saved address sits in `magic_table`, the old value in `num` (or in
// `link` for a STR pointer), and the text buffer is left alone, so a
// recycled record's own buffer is never mistaken for saved data. A scalar is
// saved as a pair: the variable itself, then a copy of its value, so the
// variable keeps its identity and gets its old value (and, through its
// MAGIC, its old effect) back; a value without text needs no copy, and its
// entry holds the variable and the number alone.
#include "exec/run/save.h"

#include "values/array.h"
#include "values/hash.h"
#include "values/magic.h"
#include "values/mem.h"
#include "values/messages.h"
#include "values/stab.h"
#include "values/str.h"

ARRAY *savestack = nullptr;

namespace {

STR *push_entry(uint8_t kind, void *addr) {
    STR *e = str_alloc(0);
    e->state = kind;
    e->magic_table = addr;
    save_push(e);
    return e;
}

// The newest entry, taken off; the stack must hold one.
inline STR *pop_entry() {
    STR **slot = savestack->items + savestack->fill;
    STR *e = *slot;
    *slot = nullptr;
    savestack->fill--;
    return e;
}

// Copies of number values, kept from the pairs restorelist undid for the
// next saves: every recursive call saves and restores a few, and a record
// that comes back holding no text is already as a fresh one would be.
STR *spare_copies = nullptr;
int spare_copy_count = 0;
constexpr int kSpareCopies = 32;

inline STR *new_copy() {
    STR *copy = spare_copies;
    if (!copy) return str_alloc(0);
    spare_copies = copy->link;
    copy->link = nullptr;
    spare_copy_count--;
    return copy;
}

// A copy the numeric restore has read. Only a record in the state the
// numeric save leaves it (no text, magic or front offset; a small buffer
// stays with it, as with a released record) is kept.
inline void drop_copy(STR *copy) {
    if (spare_copy_count >= kSpareCopies || copy->link || copy->state != SS_PLAIN || copy->magic_kind ||
        copy->lv_offset || copy->lv_length || copy->magic_table || copy->length || copy->capacity >= 128) {
        str_release(copy);
        return;
    }
    copy->num.number = 0;
    copy->num_ok = 0;
    copy->link = spare_copies;
    spare_copies = copy;
    spare_copy_count++;
}

inline bool saved_by_number(const STR *s) { return save_by_number(s); }

inline void put_number_back(STR *var, const STR_NUM &num, uint8_t num_ok, uint16_t bm_rare_pos,
                            uint16_t length) {
    save_put_number(var, num, num_ok, bm_rare_pos, length);
}

// Clears what restorelist stored in an entry before it goes back.
void drop_entry(STR *e) {
    e->magic_table = nullptr;
    e->link = nullptr;
    e->num_ok = 0;
    str_release(e);
}

// The old value of a variable that held a glob value, or of a symbol. A
// symbol's own record that the old one is about to replace would otherwise
// be lost with everything in it; a glob copy's record rides on its MAGIC,
// which a take-over would drop, so it is copied.
[[gnu::noinline]] void restore_glob(STR *var, STR *copy) {
    if (copy->is_glob == GLOB_COPY) {
        str_copy(var, copy);
        str_release(copy);
        return;
    }
    if (stab_is_glob(var) && stab_is_glob(copy) && stab_slots(var)->self == var &&
        stab_slots(var)->scalar != stab_slots(copy)->scalar)
        sym_discard_slots(static_cast<STAB *>(var));
    uint8_t glob = copy->is_glob;
    str_take_over(var, copy);
    var->is_glob = glob;
}

void restore_pair(STR *copy) {
    STR *var = savestack->fill >= 0 ? pop_entry() : nullptr;
    if (!var) err_fatal("panic: restorelist inconsistency");
    if (copy->is_glob) [[unlikely]] {
        restore_glob(var, copy);
    } else if (!var->flags && !copy->flags && !var->is_glob && var->state != SS_OFFSET &&
               var != &str_undef_value) {
        put_number_back(var, copy->num, copy->num_ok, copy->bm_rare_pos, copy->length);
        drop_copy(copy);
    } else {
        str_take_over(var, copy);
        var->is_glob = 0;
    }
    if (var->link) mg_set(var->link, var);
}

// Node values saved by save_list: newest last, taken back by the entry
// that covers them. The area is kept from call to call.
struct NODE_SAVE {
    STR *var;
    STR_NUM num;
    uint8_t num_ok;
    uint16_t bm_rare_pos;
};
static_assert(sizeof(NODE_SAVE) % sizeof(STR *) == 0);
NODE_SAVE *node_area = nullptr;
size_t node_top = 0;
size_t node_room = 0;

[[gnu::noinline]] void grow_nodes() {
    size_t room = node_room ? node_room * 2 : 256;
    node_area = static_cast<NODE_SAVE *>(mem_realloc(node_area, room * sizeof(NODE_SAVE)));
    node_room = room;
}

// Puts back a value saved by its number, as the pair of a number copy
// would: a variable that took a text since gets it replaced.
inline void restore_number(STR *var, const STR_NUM &num, uint8_t num_ok, uint16_t bm_rare_pos) {
    if (!var->flags && !var->is_glob && var->state != SS_OFFSET) {
        put_number_back(var, num, num_ok, bm_rare_pos, 0);
    } else {
        STR *copy = new_copy();
        copy->num = num;
        copy->num_ok = num_ok;
        copy->bm_rare_pos = bm_rare_pos;
        str_take_over(var, copy);
        var->is_glob = 0;
    }
    if (var->link) mg_set(var->link, var);
}

inline void restore_node(const NODE_SAVE &n) { restore_number(n.var, n.num, n.num_ok, n.bm_rare_pos); }

// Entries of one kind kept from the restores for the next saves: every
// recursive call makes and drops one or two.
struct SPARE_ENTRIES {
    STR *list = nullptr;
    int count = 0;
};
constexpr int kSpareEntries = 32;
SPARE_ENTRIES spare_node_entries;
SPARE_ENTRIES spare_number_entries;

inline STR *spare_take(SPARE_ENTRIES &spares, uint8_t kind) {
    STR *e = spares.list;
    if (!e) {
        e = str_alloc(0);
        e->state = kind;
        return e;
    }
    spares.list = e->link;
    e->link = nullptr;
    spares.count--;
    return e;
}

// A restored entry, kept or released, with what it held cleared.
inline void spare_give(SPARE_ENTRIES &spares, STR *e) {
    e->magic_table = nullptr;
    if (spares.count < kSpareEntries) {
        e->link = spares.list;
        spares.list = e;
        spares.count++;
        return;
    }
    e->lv_offset = 0;
    e->bm_rare_pos = 0;
    drop_entry(e);
}

STR *push_nodes_entry() {
    STR *e = spare_take(spare_node_entries, SAVE_NODES);
    e->num.counter = static_cast<int32_t>(node_top);
    save_push(e);
    return e;
}

void restore_nodes(STR *e) {
    size_t base = static_cast<size_t>(e->num.counter);
    while (node_top > base) restore_node(node_area[--node_top]);
    spare_give(spare_node_entries, e);
}

// A scalar saved by its number is one entry holding the variable and the
// number, where a pair would take two and a copy: `local($n)` in every
// call of a recursive subroutine makes one.
inline void push_number_entry(STR *var) {
    STR *e = spare_take(spare_number_entries, SAVE_NUMBER);
    e->magic_table = var;
    e->num = var->num;
    e->num_ok = var->num_ok;
    e->bm_rare_pos = var->bm_rare_pos;
    save_push(e);
}

inline void restore_number_entry(STR *e) {
    restore_number(static_cast<STR *>(e->magic_table), e->num, e->num_ok, e->bm_rare_pos);
    spare_give(spare_number_entries, e);
}

}  // namespace

STR *save_number_var(const STR *entry) { return static_cast<STR *>(entry->magic_table); }

void save_init() {
    savestack = ary_create(nullptr);
    ary_put(savestack, 63, nullptr);  // room for 64 entries
    ary_set_last_index(savestack, -1);
}

void save_push_slow(STR *entry) { ary_append(savestack, entry); }

void save_scalar(STR *s) {
    if (saved_by_number(s)) {
        push_number_entry(s);
        return;
    }
    save_push(s);
    STR *copy = str_alloc(0);
    if (stab_is_glob(s)) {  // a symbol's own record, kept as it is
        sym_glob_copied(s);
        str_set_counted(copy, s->buf, s->length);
        copy->is_glob = GLOB_SYMBOL;
    } else {
        str_copy(copy, s);
    }
    // Its state is 0, or 1 when the copy took over a buffer with a front
    // offset: either marks the second half of a pair.
    save_push(copy);
}

void save_scalar_copy(STR *var, STR *src) {
    if (save_number_into_number(var, src)) {
        push_number_entry(var);
        save_copy_number(var, src);
        return;
    }
    save_scalar(var);
    str_copy(var, src);
}

void save_number_put_back_slow(SAVED_NUMBER *saved) {
    STR *var = saved->var;
    saved->var = nullptr;
    restore_number(var, saved->num, saved->num_ok, saved->bm_rare_pos);
}

ARRAY *save_array(STAB *s) {
    sym_ensure_array(s);
    STR *e = push_entry(SAVE_ARRAY, stab_array(s));
    e->num.owner = s;
    stab_slots(s)->array = nullptr;
    sym_ensure_array(s);
    return stab_array(s);
}

HASH *save_hash(STAB *s) {
    sym_ensure_hash(s);
    STR *e = push_entry(SAVE_HASH, stab_hash(s));
    e->num.owner = s;
    stab_slots(s)->hash = nullptr;
    sym_ensure_hash(s);
    return stab_hash(s);
}

void save_int(int16_t *addr) { push_entry(SAVE_INT, addr)->num.counter = *addr; }

void save_long(int32_t *addr) { push_entry(SAVE_LONG, addr)->num.counter = *addr; }

void save_value_ptr(STR **addr) { push_entry(SAVE_VALUE_PTR, addr)->link = *addr; }

void save_pointer(void **addr) { push_entry(SAVE_POINTER, addr)->num.datum = *addr; }

void save_stab_destroy(STAB *s) { push_entry(SAVE_STAB_DESTROY, nullptr)->link = s; }

void save_stack_ptr(ARRAY **addr) { push_entry(SAVE_STACK_PTR, addr)->num.datum = *addr; }

void save_list(STR **vec, int16_t last) {
    // Values without text (numbers, counters, nothing) go to the node area
    // under one entry; the others are saved as pairs.
    STR *nodes = nullptr;
    for (int i = 1; i <= last; i++) {
        if (!vec[i]) continue;
        STR *v = vec[i];
        if (saved_by_number(v)) {
            if (!nodes) nodes = push_nodes_entry();
            if (node_top == node_room) grow_nodes();
            NODE_SAVE &n = node_area[node_top++];
            n.var = v;
            n.num = v->num;
            n.num_ok = v->num_ok;
            n.bm_rare_pos = v->bm_rare_pos;
        } else {
            save_scalar(v);
        }
        // The inner call's foreach counters start over. A counter holds
        // neither text nor number; a node's value that does (one the
        // inner call may see as an argument) keeps its number whole.
        if (!v->flags && !v->num_ok && !v->is_glob) v->num.counter = -1;
    }
    if (nodes) nodes->lv_offset = static_cast<int16_t>(node_top - static_cast<size_t>(nodes->num.counter));
}

void save_nodes_held(const STR *entry, STR ***vars, long *count, long *stride) {
    long base = entry->num.counter;
    *vars = &node_area[base].var;
    *count = static_cast<long>(entry->lv_offset);
    *stride = static_cast<long>(sizeof(NODE_SAVE) / sizeof(STR *));
}

namespace {

// The kinds that a call does not make in every run.
[[gnu::noinline]] void restore_entry(STR *e) {
    switch (e->state) {
    case SAVE_SCALAR:
    case SAVE_LIST: restore_pair(e); break;
    case SAVE_ARRAY: {
        STAB *s = static_cast<STAB *>(e->num.owner);
        ary_destroy(stab_slots(s)->array);
        stab_slots(s)->array = static_cast<ARRAY *>(e->magic_table);
        drop_entry(e);
        break;
    }
    case SAVE_HASH: {
        STAB *s = static_cast<STAB *>(e->num.owner);
        htab_destroy(stab_slots(s)->hash, 0);
        stab_slots(s)->hash = static_cast<HASH *>(e->magic_table);
        drop_entry(e);
        break;
    }
    case SAVE_INT:
        *static_cast<int16_t *>(e->magic_table) = static_cast<int16_t>(e->num.counter);
        drop_entry(e);
        break;
    case SAVE_LONG:
        *static_cast<int32_t *>(e->magic_table) = e->num.counter;
        drop_entry(e);
        break;
    case SAVE_VALUE_PTR:
        *static_cast<STR **>(e->magic_table) = e->link;
        drop_entry(e);
        break;
    case SAVE_POINTER:
    case SAVE_STACK_PTR:
        *static_cast<void **>(e->magic_table) = e->num.datum;
        drop_entry(e);
        break;
    case SAVE_STAB_DESTROY: {
        STAB *s = static_cast<STAB *>(e->link);
        e->link = nullptr;
        sym_release_slots(s);
        drop_entry(e);
        break;
    }
    case SAVE_NODES: restore_nodes(e); break;
    default: err_fatal("panic: restorelist inconsistency");
    }
}

}  // namespace

void restorelist(int16_t level) {
    if (level < -1) err_fatal("panic: corrupt saved stack index");
    while (savestack->fill > level) {
        STR *e = pop_entry();
        if (e->state == SAVE_NUMBER) restore_number_entry(e);
        else if (e->state == SAVE_CALL_FRAME) sub_frame_exit(e);
        else restore_entry(e);
    }
}
