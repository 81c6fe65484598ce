// split: cuts the subject at each separator. Whitespace, line starts, one
// constant byte, one constant text and one repeated class are found without
// the matcher.
#include <bit>
#include <cstring>

#include "compiler/tree/expr.h"
#include "compiler/tree/spat.h"
#include "exec/run/drop.h"
#include "exec/run/eval.h"
#include "exec/pattern/pattern.h"
#include "regex/regexp.h"
#include "values/array.h"
#include "platform/chars.h"
#include "values/magic.h"
#include "values/mem.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/search.h"
#include "values/stab.h"
#include "values/str.h"

namespace {

// The cuts are found first, as offsets into the subject's text (the
// matcher may move that text to a copy of its own, offsets hold in both).
// Only when all are known do fields get made, so a cut that fails (the
// result stack full, a split loop) leaves the target as it was, and every
// field is cut before any element of the target is replaced, the subject
// among them.
struct CUT {
    uint32_t at;
    uint32_t length;
};
CUT *cut_room = nullptr;
int32_t cut_room_size = 0;

struct CUTS {
    char *&orig;  // the text the offsets count from
    CUT *items = cut_room;
    int32_t count = 0;
    void add(const char *from, const char *to) {
        if (count == cut_room_size) grow();
        CUT &c = items[count++];
        if (from && to > from) {
            c.at = static_cast<uint32_t>(from - orig);
            c.length = static_cast<uint32_t>(to - from);
        } else {
            c.at = c.length = 0;
        }
    }
    [[gnu::noinline]] void grow() {
        cut_room_size = cut_room_size ? cut_room_size * 2 : 64;
        cut_room = static_cast<CUT *>(mem_realloc(cut_room, static_cast<size_t>(cut_room_size) * sizeof(CUT)));
        items = cut_room;
    }
};

// Fields are mostly short: up to sixteen bytes are moved as two words that
// may overlap, without a call.
inline void copy_field(char *to, const char *from, uint32_t n) {
    if (n >= 8 && n <= 16) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n < 4) {
        for (uint32_t i = 0; i < n; i++) to[i] = from[i];
    } else {
        std::memcpy(to, from, n);
    }
}

// Room for a field of n bytes, as str_alloc(n + 1) asks for it. A record
// that must grow gets at least the smallest heap block, so that it seldom
// grows again when it comes back from the free list for a later field.
constexpr uint32_t kFieldRoom = 23;

void field_room(STR *f, uint32_t n) {
    if (f->capacity < n + 2) str_reserve(f, n + 2 < kFieldRoom ? kFieldRoom : n + 2);
}

// A fresh value with room for the bytes and the NUL: nothing of
// str_set_counted's general case (overlap, growth, old flags) applies.
STR *new_field(const char *from, uint32_t n) {
    STR *f = str_alloc(0);
    field_room(f, n);
    copy_field(f->buf, from, n);
    f->buf[n] = '\0';
    f->length = uint16_of(n);
    f->flags = SF_TEXT_OK;
    return f;
}

// Whether split may write a field over this element of an owning target
// instead of dropping it: a plain text or number that none of the holders
// reaches.
bool reusable(const STR *e, STR *const *holders, size_t holder_count) {
    if (e->link || e->magic_kind || e->state != SS_PLAIN || e->is_glob || (e->flags & ~SF_TEXT_OK)) return false;
    if (e == &str_undef_value || e == &str_yes_value || e == &str_no_value) return false;
    for (size_t i = 0; i < holder_count; i++)
        if (holders[i] == e) return false;
    return true;
}

// The field written over an element: it reads as new_field's value would.
STR *refill(STR *e, const char *from, uint32_t n) {
    field_room(e, n);
    copy_field(e->buf, from, n);
    e->buf[n] = '\0';
    e->length = uint16_of(n);
    e->flags = SF_TEXT_OK;
    e->num_ok = 0;
    e->num.number = 0;
    e->lv_offset = e->lv_length = 0;
    e->magic_table = nullptr;
    return e;
}

// Holders a refill compares each element with at most: beyond that,
// dropping is cheaper.
constexpr size_t kReuseHolders = 15;

// The bitmap of a pattern that is one class repeated ([^a-z]+), whose
// leftmost match from any position is the first run of its bytes there:
// split finds those runs itself. Null for any other pattern.
const uint8_t *class_run_of(const REGEXP *rx) {
    const uint8_t *node = rx->lone_count;
    if (!node || *node != RX_PLUS || rx->fold || rx->nparens || (rx->anchor_flags & RXA_START)) return nullptr;
    const uint8_t *operand = rx_count_of(node).operand;
    return *operand == RX_CLASS ? operand + 3 : nullptr;
}

// A SET bit means the byte is not in the class.
inline bool in_class(const uint8_t *bits, char c) { return !rx_byte_in(bits, static_cast<uint8_t>(c)); }

// The class as one flag a byte, which the scan reads with one load. A
// split per line uses the same class again and again: the table is made
// anew only for a bitmap that differs from the last one.
struct CLASS_TABLE {
    uint8_t bits[32];
    bool made;
    bool in[256];
};
CLASS_TABLE class_table;

const bool *class_table_of(const uint8_t *bits) {
    if (!class_table.made || std::memcmp(class_table.bits, bits, sizeof class_table.bits) != 0) {
        std::memcpy(class_table.bits, bits, sizeof class_table.bits);
        for (int c = 0; c < 256; c++) class_table.in[c] = in_class(bits, static_cast<char>(c));
        class_table.made = true;
    }
    return class_table.in;
}

// The first byte c in [s, end), or null. Fields are mostly short: the first
// words are tested eight bytes at a time here (the lowest byte a word test
// flags is the first match), a short rest byte by byte, a long one by memchr.
char *find_byte(char *s, char *end, unsigned char c) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kOnes = 0x0101010101010101ull;
        const uint64_t pattern = kOnes * c;
        for (int words = 0; words < 4 && end - s >= 8; words++, s += 8) {
            uint64_t w;
            std::memcpy(&w, s, 8);
            w ^= pattern;
            if (uint64_t hit = (w - kOnes) & ~w & (kOnes << 7)) return s + (std::countr_zero(hit) >> 3);
        }
    }
    if (end - s < 8) {
        for (; s < end; s++)
            if (static_cast<unsigned char>(*s) == c) return s;
        return nullptr;
    }
    return static_cast<char *>(memchr(s, c, static_cast<size_t>(end - s)));
}

// The first byte that is the small letter c or its capital, or none.
char *find_either_case(char *s, char *end, unsigned char c) {
    for (; s < end; s++) {
        unsigned char b = static_cast<unsigned char>(*s);
        if (b == c || b + 32 == c) return s;
    }
    return nullptr;
}

}  // namespace

int16_t do_split(STR *result, SPAT *sp, int16_t limit, int context, int16_t *arglast) {
    int16_t base = arglast[0];
    STR *subject = stack->items[base + 1];
    if (!sp || !subject) err_fatal("panic: do_split");
    char *s = str_text(subject);
    if (!s) err_fatal("panic: do_split");
    uint32_t length = str_length(subject);

    if (sp->runtime_expr) {
        STR *v = pat_runtime_value(sp, int16_of(base + 2));
        const char *text = str_text(v);
        uint32_t len = str_length(v);
        if (len == 1 && text[0] == ' ') {
            text = "\\s+";
            len = 3;
            sp->flags |= SPAT_AWK_SPLIT;
        }
        pat_forget_position(sp);
        pat_recompile(sp, text, len);
        EXPR *re = sp->runtime_expr;
        if ((sp->flags & SPAT_KEEP) ||
            (re->opcode == O_ITEM && re->count >= 1 && (re->arg[1].kind & A_KIND_MASK) == A_LITERAL)) {
            expr_release(re);
            sp->runtime_expr = nullptr;
        }
        s = str_text(subject);
        length = str_length(subject);
    }
    REGEXP *rx = sp->regexp;
    if (!rx) err_fatal("panic: do_split");

    ARRAY *target = nullptr;
    if (sp->replacement && sp->replacement->count >= 1 && (context != G_ARRAY || (sp->flags & SPAT_ONCE)))
        target = stab_array(sym_ensure_array(sp->replacement->arg[1].p.stab));
    char *end = s + length;
    char *orig = s;
    int32_t count_limit = static_cast<int32_t>(length) + 10;
    CUTS cuts{orig};

    if (sp->flags & SPAT_AWK_SPLIT)
        while (s < end && chr_is_space(static_cast<unsigned char>(*s))) s++;
    int32_t lim = limit == 0 ? static_cast<int32_t>(length) + 12 : limit;

    const char *ptext = rx->pattern_copy ? rx->pattern_copy : "";
    STR *c = sp->short_str;
    if (ptext[0] == '\\' && strcmp(ptext, "\\s+") == 0) {
        while (lim != 1) {
            char *m = s;
            while (m < end && !chr_is_space(static_cast<unsigned char>(*m))) m++;
            if (m >= end) break;
            cuts.add(s, m);
            s = m + 1;
            while (s < end && chr_is_space(static_cast<unsigned char>(*s))) s++;
            lim--;
            if (cuts.count > count_limit) err_fatal("Split loop");
        }
    } else if (ptext[0] == '^' && ptext[1] == '\0') {
        while (lim != 1) {
            char *m = static_cast<char *>(memchr(s, '\n', static_cast<size_t>(end - s)));
            if (!m || m + 1 >= end) break;
            cuts.add(s, m + 1);
            s = m + 1;
            lim--;
            if (cuts.count > count_limit) err_fatal("Split loop");
        }
    } else if (c && str_length(c) == 1) {
        bool fold = (sp->flags & SPAT_FOLD) != 0;
        unsigned char want = static_cast<unsigned char>(c->buf[0]);
        if (fold && want >= 'A' && want <= 'Z') want = static_cast<unsigned char>(want + 32);
        // Only a small letter has a second form to look for.
        fold = fold && want >= 'a' && want <= 'z';
        while (lim != 1) {
            char *m = fold ? find_either_case(s, end, want) : find_byte(s, end, want);
            if (!m) break;
            cuts.add(s, m);
            s = m + 1;
            lim--;
            if (cuts.count > count_limit) err_fatal("Split loop");
        }
    } else if (c && str_length(c) > 1) {
        uint32_t n = str_length(c);
        while (lim != 1 && s < end) {
            char *m = bm_find(s, end, c);
            if (!m) break;
            cuts.add(s, m);
            s = m + n;
            lim--;
            if (cuts.count > count_limit) err_fatal("Split loop");
        }
    } else if (const uint8_t *bits = class_run_of(rx)) {
        const bool *in = class_table_of(bits);
        while (lim != 1 && s < end) {
            char *m = s;
            while (m < end && !in[static_cast<uint8_t>(*m)]) m++;
            if (m >= end) break;
            cuts.add(s, m);
            s = m + 1;
            while (s < end && in[static_cast<uint8_t>(*s)]) s++;
            lim--;
            if (cuts.count > count_limit) err_fatal("Split loop");
        }
    } else {
        count_limit += static_cast<int32_t>(end - s) * rx->nparens;
        while (lim != 1 && s < end) {
            if (!rx_exec(rx, s, end, orig, 1, nullptr, 1)) break;
            if (rx->subject_copy && rx->subject_begin == rx->subject_copy && rx->subject_copy != orig) {
                long at = s - orig;
                long len = end - orig;
                orig = rx->subject_copy;
                s = orig + at;
                end = orig + len;
            }
            cuts.add(s, rx->start_ptrs[0]);
            for (int k = 1; k <= rx->nparens; k++) cuts.add(rx->start_ptrs[k], rx->end_ptrs[k]);
            s = rx->end_ptrs[0];
            lim--;
            if (cuts.count > count_limit) err_fatal("Split loop");
        }
    }
    if (s < end || limit != 0) {
        cuts.add(s, end);
    } else {
        while (cuts.count > 0 && cuts.items[cuts.count - 1].length == 0) cuts.count--;
    }
    // The match positions were in a text of our own: forget them.
    rx->start_ptrs[0] = rx->end_ptrs[0] = nullptr;
    for (int k = 1; k <= rx->nparens; k++) rx->start_ptrs[k] = rx->end_ptrs[k] = nullptr;

    int32_t n = cuts.count;
    // Each field goes over the element it replaces where that one is free
    // (the subject and everything below it on the stack may be in use).
    int32_t reused = 0;
    STR *const *holders = nullptr;
    size_t holder_count = 0;
    if (target) {
        if (!(target->owns & AF_OWNS)) {
            for (int16_t k = 0; k <= target->fill; k++) target->items[k] = nullptr;
            target->owns |= AF_OWNS;
        } else if (n && target->max >= 0) {
            holders = drop_gather_holders(int16_of(base + 1), kReuseHolders, &holder_count);
            if (holders) reused = n < target->max + 1 ? n : target->max + 1;
        }
    }
    // The stack grows a field at a time, as far as it can, so a list too long
    // for it ends the run just where cutting it field by field would.
    int16_t top = base;
    int32_t in_place = 0;
    for (int32_t k = 0; k < n; k++) {
        top = int16_of(top + 1);
        if (top < 0 || top > stack->max) exec_stack_room(top);
        const char *from = orig + cuts.items[k].at;
        uint32_t len = cuts.items[k].length;
        STR *e = k < reused ? target->items[k] : nullptr;
        if (e && reusable(e, holders, holder_count)) {
            stack->items[top] = refill(e, from, len);
            in_place++;
        } else {
            stack->items[top] = new_field(from, len);
        }
    }
    if (target && in_place == n) {
        target->fill = int16_of(n - 1);  // every field went over its element; those above stay stale
    } else if (target) {
        target->fill = -1;
        for (int32_t k = 0; k < n; k++) {
            STR *field = stack->items[base + 1 + k];
            if (k <= target->max && target->items[k] == field) target->fill = int16_of(k);  // written in place
            else ary_put(target, int16_of(k), field);
        }
        ary_set_last_index(target, int16_of(n - 1));
    } else {
        for (int32_t k = 0; k < n; k++) tmps_push(stack->items[base + 1 + k]);
    }
    if (context == G_ARRAY) return top;
    str_set_number(result, n);
    if (result->link) mg_set(result->link, result);
    stack->items[base + 1] = result;
    return int16_of(base + 1);
}
