// defined and undef of whole arrays, hashes and subroutines; vec and its
// lvalue; chop of values, arrays and hashes; the string bit operators;
// syscall.
#include <cstdlib>
#include <cstring>

#include "compiler/tree/cmd.h"
#include "compiler/tree/construct.h"
#include "compiler/tree/expr.h"
#include "exec/run/eval.h"
#include "exec/lists/ops.h"
#include "values/array.h"
#include "values/hash.h"
#include "values/magic.h"
#include "values/mem.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/stab.h"
#include "values/str.h"
#include "values/util.h"

namespace {

// The symbol a subroutine operand names: the word itself, or the symbol
// whose name a variable holds (none when the variable has no value).
STAB *named_subroutine(EXPR_SLOT *slot) {
    if ((slot->kind & A_KIND_MASK) == A_WORD) return slot->p.stab;
    // Any other operand is a variable, and the text of its value is the subroutine's name. A
    // variable holding neither text nor number gives no symbol, which do_defined reports as 0 and
    // do_undef passes over.
    STAB *var = slot->p.stab;
    if (!var || !stab_is_glob(var)) return nullptr;
    STR *v = mg_symbol_scalar(var);
    if (!v || (!v->flags && !v->num_ok)) return nullptr;
    return sym_lookup_counted(str_text(v), str_length(v), 1);
}

// Unwraps the operand for do_defined and do_undef. They need the expression itself, not its value,
// because they switch on its opcode to find which symbol slot is meant.
EXPR *lvalue_operand(EXPR *e, const char *message) {
    if (e->count < 1 || (e->arg[1].kind & A_KIND_MASK) != A_LEXPR || !e->arg[1].p.expr) err_fatal("%s", message);
    return e->arg[1].p.expr;
}

// The result lands one above arglast[0], over the first operand if there was one, and its index is
// returned as the new top of the stack.
int16_t push_result(STR *result, int16_t *arglast) {
    int16_t sp = int16_of(arglast[0] + 1);
    exec_stack_room(sp);
    stack->items[sp] = result;
    return sp;
}

// Makes target at least size bytes long, the new bytes 0.
void lengthen(STR *target, uint32_t size) {
    uint32_t len = str_length(target);
    if (len >= size) return;
    str_reserve(target, size + 1);
    // Clears the new bytes and the terminator after them: growing from 1 to 4 bytes clears indexes
    // 1 to 4, which is why size + 1 bytes are reserved.
    memset(target->buf + len, 0, size - len + 1);
    target->length = uint16_of(size);
    target->flags |= SF_TEXT_OK;
    target->num_ok = 0;
}

}  // namespace

// Arrays and hashes are judged by their storage, not their contents. A list assignment of nothing
// only sets an array's fill to -1 and leaves max alone, so an array that had room still counts as
// defined. A slice is answered for its whole array or hash, and an opcode not listed gives 0.
int16_t do_defined(STR *result, EXPR *e, int, int16_t *arglast) {
    EXPR *inner = lvalue_operand(e, "Illegal argument to defined()");
    int value = 0;
    switch (inner->opcode) {
    case O_ARRAY:
    case O_LARRAY:
    case O_ASLICE:
    case O_LASLICE: {
        ARRAY *ar = stab_array(inner->arg[1].p.stab);
        value = ar && ar->max >= 0;
        break;
    }
    case O_HASH:
    case O_LHASH:
    case O_HSLICE:
    case O_LHSLICE: {
        HASH *tb = stab_hash(inner->arg[1].p.stab);
        value = tb && tb->buckets;
        break;
    }
    case O_SUBR:
    case O_DBSUBR: {
        STAB *s = named_subroutine(&inner->arg[1]);
        value = s && stab_slots(s)->subroutine;
        break;
    }
    default: break;
    }
    str_set_number(result, value);
    return push_result(result, arglast);
}

int16_t do_undef(STR *result, EXPR *e, int, int16_t *arglast) {
    EXPR *inner = lvalue_operand(e, "Illegal argument to undef()");
    switch (inner->opcode) {
    case O_ARRAY:
    case O_LARRAY: {
        STAB *s = inner->arg[1].p.stab;
        ARRAY *ar = stab_array(s);
        if (!ar) {
            stab_slots(s)->array = ary_create(s);
            break;
        }
        // Emptied in place rather than replaced: @_ of a running call also
        // belongs to its frame, which destroys it when the call ends.
        ary_empty(ar);
        free(ar->base);
        ar->base = ar->items = nullptr;
        // A max of -1 is what do_defined reads as undefined. Ownership is set as well, since an
        // array that borrowed its values will hold its own from now on.
        ar->max = ar->fill = -1;
        ar->owns = AF_OWNS;
        break;
    }
    case O_HASH:
    case O_LHASH: {
        STAB *s = inner->arg[1].p.stab;
        // These two hashes stand for state outside the interpreter, so that state is reset along
        // with them, as do_assign does before it refills them.
        if (s == sym_lookup("ENV", 1)) env_clear();
        else if (s == sym_lookup("SIG", 1)) exec_signals_default();
        htab_destroy(stab_hash(s), 0);
        stab_slots(s)->hash = nullptr;
        break;
    }
    case O_SUBR:
    case O_DBSUBR: {
        STAB *s = named_subroutine(&inner->arg[1]);
        SUBR *sub = s ? stab_slots(s)->subroutine : nullptr;
        if (!sub) break;
        // The name loses its subroutine before the depth is looked at, so do_defined gives 0 for
        // it even while the body still runs.
        stab_slots(s)->subroutine = nullptr;
        // A body that is running (undef from inside it) stays as it is.
        if (sub->depth <= 0) {
            if (!sub->native && sub->body) cmd_release_chain(sub->body);
            if (sub->to_save) ary_destroy(sub->to_save);
            free(sub);
        }
        break;
    }
    default: err_fatal("Can't undefine that kind of object");
    }
    str_set_number(result, 0);
    return push_result(result, arglast);
}

int16_t do_vec(int lvalue, STR *result, int16_t *arglast) {
    STR *target = stack->items[arglast[0] + 1];
    str_text(target);
    int16_t offset = int16_of(int32_of_double(str_number(stack->items[arglast[0] + 2])));
    int16_t width = int16_of(int32_of_double(str_number(stack->items[arglast[0] + 3])));
    // Fields are numbered in units of their own width, so p is a bit position. Offset 3 with width
    // 4 gives p = 12 and size = (12 + 4 + 7) / 8 = 2 bytes; the value is then the high half of
    // byte 1.
    int16_t p = int16_of(static_cast<int32_t>(offset) * width);
    int32_t size = (static_cast<int32_t>(p) + width + 7) / 8;
    uint32_t value = 0;
    // Reading past the end gives 0 and leaves the target's length alone, while an lvalue grows the
    // target first. A negative position or a width below 1 gives 0 and sets up no store.
    if (p >= 0 && width >= 1 && (lvalue || static_cast<int32_t>(str_length(target)) >= size)) {
        if (lvalue) lengthen(target, static_cast<uint32_t>(size));
        // The text pointer is taken only after lengthen, which may have moved the buffer.
        const unsigned char *t = reinterpret_cast<const unsigned char *>(str_text(target));
        int32_t b = p / 8;
        if (width < 8) {
            value = (static_cast<uint32_t>(t[b]) >> (p % 8)) & ((1u << width) - 1u);
        } else if (width == 8) {
            value = t[b];
        } else if (width == 16) {
            value = static_cast<uint32_t>(t[b]) << 8 | t[b + 1];
        } else if (width == 32) {
            value = static_cast<uint32_t>(t[b]) << 24 | static_cast<uint32_t>(t[b + 1]) << 16 |
                    static_cast<uint32_t>(t[b + 2]) << 8 | t[b + 3];
        }
        if (lvalue) {
            // Ties result to the target for vec_store. The offset is kept in bits for widths below
            // 8 and in bytes otherwise: 12 for offset 3 of width 4, but 2 for offset 1 of width
            // 16. vec_store must read it the same way.
            result->link = target;
            target->magic_kind = 'v';
            result->lv_offset = width < 8 ? p : int16_of(b);
            result->lv_length = width;
        }
    }
    str_set_number(result, static_cast<double>(value));
    stack->items[arglast[1]] = result;
    return arglast[1];
}

void vec_store(STR *target, STR *lv) {
    uint32_t n = static_cast<uint32_t>(int32_of_double(str_number(lv)));
    // The tie is undone before the early returns below, so it ends even when nothing is stored.
    target->magic_kind = 0;
    lv->link = nullptr;
    int32_t o = lv->lv_offset;
    int32_t w = lv->lv_length;
    if (o < 0 || stab_is_glob(target)) return;  // a symbol's record is no text to edit
    // The target may have been shortened since vec lengthened it.
    int32_t bytes = w < 8 ? o / 8 + 1 : w == 8 ? o + 1 : w == 16 ? o + 2 : w == 32 ? o + 4 : 0;
    // Widths above 8 other than 16 and 32 have a byte count of 0 and store nothing, just as do_vec
    // reads them as 0.
    if (bytes == 0 || w < 1) return;
    str_text(target);
    lengthen(target, static_cast<uint32_t>(bytes));
    unsigned char *t = reinterpret_cast<unsigned char *>(target->buf);
    if (w < 8) {
        uint32_t m = (1u << w) - 1u;
        int sh = o % 8;
        // Only the field's own bits change. With o = 12, w = 4 and n = 5, m is 15 and sh is 4, so
        // a byte 1 of 0xAB becomes 0x5B.
        t[o / 8] = static_cast<unsigned char>((t[o / 8] & ~(m << sh)) | ((n & m) << sh));
    } else if (w == 8) {
        t[o] = static_cast<unsigned char>(n);
    } else if (w == 16) {
        // The high byte goes first, matching the order in which do_vec puts the value together.
        t[o] = static_cast<unsigned char>(n >> 8);
        t[o + 1] = static_cast<unsigned char>(n);
    } else {
        t[o] = static_cast<unsigned char>(n >> 24);
        t[o + 1] = static_cast<unsigned char>(n >> 16);
        t[o + 2] = static_cast<unsigned char>(n >> 8);
        t[o + 3] = static_cast<unsigned char>(n);
    }
    // lengthen drops the cached number only when it grows the text, so an edit within the old
    // length has to drop it here.
    target->num_ok = 0;
}

void do_chop(STR *result, STR *item) {
    if (!item) return;
    if (item->state == SS_WHOLE_ARRAY) {
        ARRAY *ar = stab_array(sym_ensure_array(static_cast<STAB *>(item->num.datum)));
        // Every element loses its last character, and result keeps the one removed last: "ab" and
        // "cd" become "a" and "c", with "d" in result. Null elements are passed over, and with
        // nothing to chop result is not touched.
        for (int16_t i = 0; i <= ar->fill; i++) do_chop(result, ar->items[i]);
        return;
    }
    if (item->state == SS_WHOLE_HASH) {
        HASH *tb = stab_hash(sym_ensure_hash(static_cast<STAB *>(item->num.datum)));
        htab_iter_start(tb);
        while (HASH_ENTRY *en = htab_iter_step(tb)) do_chop(result, htab_iter_value(tb, en));
        return;
    }
    // The shared undefined value must not be edited, and a value with neither text nor number has
    // nothing to remove; both end with an empty result.
    if (item != &str_undef_value && (item->flags || item->num_ok)) {
        char *t = str_text(item);
        uint32_t len = str_length(item);
        if (len > 0) {
            // The character is copied out before the terminator overwrites it, since t points at
            // the item's own text.
            str_set_counted(result, t + len - 1, 1);
            item->buf[len - 1] = '\0';
            item->length = uint16_of(len - 1);
            item->num_ok = 0;
            if (item->link) mg_set(item->link, item);
            return;
        }
    }
    str_set_text(result, "");
}

void do_bitop(unsigned opcode, STR *result, STR *left, STR *right) {
    uint32_t ll = str_length(left), rl = str_length(right);
    const unsigned char *l = reinterpret_cast<const unsigned char *>(str_text(left));
    const unsigned char *r = reinterpret_cast<const unsigned char *>(str_text(right));
    uint32_t n = ll < rl ? ll : rl;
    uint32_t total = n;
    if (opcode != O_BIT_AND) total = ll > rl ? ll : rl;
    // Built apart first: the result is often one of the operands (^=, |=).
    unsigned char *out = static_cast<unsigned char *>(mem_alloc(total + 1));
    for (uint32_t i = 0; i < n; i++) {
        unsigned a = l[i], b = r[i];
        out[i] = static_cast<unsigned char>(opcode == O_BIT_AND ? (a & b) : opcode == O_XOR ? (a ^ b) : (a | b));
    }
    // For or and xor the longer operand's tail is kept, as if the shorter one were padded with
    // zero bytes: "ABC" | two spaces gives "abC". For and, total equals n, so the result stops at
    // the shorter length.
    if (total > n) memcpy(out + n, (rl > ll ? r : l) + n, total - n);
    str_set_counted(result, reinterpret_cast<char *>(out), total);
    free(out);
}

void do_syscall() { err_fatal("syscall() unimplemented"); }
