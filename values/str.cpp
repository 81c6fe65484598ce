// Scalar values. A STR holds a text and a number, each with its own validity
// mark (flags non-zero: text valid; num_ok: number valid), converted lazily
// and cached until the value changes. Released records go on a free list and
// keep buffers under 128 bytes, so short values cost no heap traffic. A
// prefix is removed by moving buf forward (the front offset, state 1); every
// routine that needs the allocation's start moves the text back first.
// Texts stay below 65,536 bytes: a larger buffer ends the run.
#include "values/check.h"
#include "values/mem.h"
#include "values/str.h"
#include "platform/chars.h"
#include "values/messages.h"
#include "values/util.h"
#include "values/narrow.h"
#include "compiler/tree/expr.h"
#include "values/magic.h"
#include "values/array.h"
#include "values/hash.h"
#include "values/stab.h"
#include "compiler/tree/spat.h"
#include "platform/platform.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#ifdef VOSK_POISON_RELEASED
#include <sanitizer/asan_interface.h>
#endif

STR str_undef_value{};
STR str_yes_value{};
STR str_no_value{};
char str_empty_text[] = "";
char str_one_text[] = "1";

STR **tmps_list = nullptr;
int16_t tmps_top = -1;
int16_t tmps_floor = -1;
int32_t tmps_max = -1;

namespace {

STR *free_list = nullptr;

constexpr uint32_t kKeepBuffer = 128;     // smaller buffers stay with a released record
constexpr uint32_t kNumberRoom = 30;      // room for "%.20g" of any double
constexpr int32_t kTmpsStep = 128;
constexpr int32_t kTmpsLimit = 32767;     // tmps_top is 16-bit

bool is_undef(const STR *s) { return s == &str_undef_value; }

#ifdef VOSK_POISON_RELEASED
// Checking builds (the fuzz targets, the sanitizer build) hold a released
// record back for a while, poisoned, before it is handed out again: whoever
// still reads or writes it trips the sanitizer, where it would otherwise
// quietly use the value of the record's next owner.
constexpr size_t kHeldBack = 1 << 15;
STR *held_back[kHeldBack];
size_t held_back_next = 0;
bool holding_back = false;

bool held_back_now(const STR *s) { return holding_back && __asan_address_is_poisoned(s); }

void to_free_list(STR *s) {
    if (!holding_back) {
        s->link = free_list;
        free_list = s;
        return;
    }
    STR *oldest = held_back[held_back_next];
    held_back[held_back_next] = s;
    held_back_next = (held_back_next + 1) % kHeldBack;
    ASAN_POISON_MEMORY_REGION(s, sizeof(STR));
    if (oldest) {
        ASAN_UNPOISON_MEMORY_REGION(oldest, sizeof(STR));
        oldest->link = free_list;
        free_list = oldest;
    }
}
#else
bool held_back_now(const STR *) { return false; }

void to_free_list(STR *s) {
    s->link = free_list;
    free_list = s;
}
#endif

// While flag 0x02 is set, state holds a skip table's rarest-byte position,
// not the front-offset mark.
bool has_front_offset(const STR *s) { return s->state == SS_OFFSET && !(s->flags & SF_SKIPTAB); }

// A front offset lies inside the allocation: buf - offset is its start, and
// the offset and the capacity left add up to the 16-bit capacity it had.
bool front_offset_sane(const STR *s) {
    return s->num.front_offset >= 0 && s->num.front_offset + s->capacity <= 65535;
}

void undo_front_offset(STR *s) {
    if (has_front_offset(s)) str_reserve(s, 0);
}

// A skip table goes with the text that carried it, and so does the
// rarest-byte position kept in state (it must not read as a front offset).
void forget_skip_table(STR *s) {
    if (s->flags & SF_SKIPTAB) s->state = SS_PLAIN;
}

void forget_text(STR *s) {
    forget_skip_table(s);
    s->flags = 0;
    s->is_glob = 0;
}

// The text is now exactly what was written: a plain text, no cached number.
void mark_plain_text(STR *s) {
    forget_skip_table(s);
    s->flags = SF_TEXT_OK;
    s->num_ok = 0;
    s->is_glob = 0;
}

// When bytes lie inside s's own text, growing s may move them: keep them as
// an offset from the text start and find them again afterwards.
struct SELF_REF {
    STR *s;
    const char *bytes;
    bool inside;
    uint32_t at;
    SELF_REF(STR *str, const char *b) : s(str), bytes(b), inside(false), at(0) {
        if (b && s->buf && b >= s->buf && b < s->buf + s->capacity) {
            inside = true;
            at = static_cast<uint32_t>(b - s->buf);
        }
    }
    const char *get() const { return inside ? s->buf + at : bytes; }
};

void warn_uninitialized() {
    if (opt_warn) err_warn("Use of uninitialized variable");
}

// "%.20g" of a whole number below 2**53 in size is just its digits; writing
// them here spares snprintf's exact decimal expansion, by far the dearer
// part of turning a count into text. Returns the length, or 0 when snprintf
// must do it (fractions, larger values, -0, NaN).
uint32_t format_whole(char *out, double n) {
    constexpr double kWholeLimit = 9007199254740992.0;  // 2**53
    if (!(n > -kWholeLimit && n < kWholeLimit)) return 0;
    int64_t v = static_cast<int64_t>(n);
    if (static_cast<double>(v) != n || (v == 0 && std::signbit(n))) return 0;
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    char *end = out;
    if (v < 0) *end++ = '-';
    end = num_put_decimal(end, u);
    *end = '\0';
    return static_cast<uint32_t>(end - out);
}

}  // namespace

void str_hold_back_released() {
#ifdef VOSK_POISON_RELEASED
    holding_back = true;
#endif
}

STR *str_alloc(uint32_t capacity) {
    STR *s;
    if (free_list) {
        s = free_list;
        free_list = s->link;
        s->link = nullptr;
        s->state = SS_PLAIN;
        // Nothing of the record's last use may show through.
        s->magic_kind = 0;
        s->lv_offset = 0;
        s->lv_length = 0;
        s->magic_table = nullptr;
        s->num.number = 0;
    } else {
        s = static_cast<STR *>(mem_calloc(1, sizeof(STR)));
    }
    if (capacity > 0 && s->capacity < capacity + 1) str_reserve(s, capacity + 1);
    return s;
}

namespace {

// str_release's body, also inlined in the temporaries' release loop, which
// runs at every statement.
[[gnu::always_inline]] inline void release_value(STR *s) {
    if (!s || is_undef(s) || held_back_now(s)) return;
    if (s->state == SS_FREED && !(s->flags & SF_SKIPTAB)) return;
    if (has_front_offset(s)) {
        VOSK_ASSERT(front_offset_sane(s));
        s->buf -= s->num.front_offset;
        s->capacity = uint16_of(s->capacity + s->num.front_offset);
        s->num.front_offset = 0;
    }
    if (s->link) str_release(s->link);
    if (s->capacity >= kKeepBuffer) {
        free(s->buf);
        s->buf = nullptr;
        s->capacity = 0;
    } else if (s->buf) {
        s->buf[0] = '\0';
    }
    if ((s->flags & SF_TEMPLATE) && s->num.exprs) expr_release(s->num.exprs);
    s->length = 0;
    s->num_ok = 0;
    s->flags = 0;
    s->is_glob = 0;
    s->state = SS_FREED;
    to_free_list(s);
}

}  // namespace

void str_release(STR *s) { release_value(s); }

void str_undef(STR *s) {
    if (has_front_offset(s)) {
        s->buf -= s->num.front_offset;
        s->capacity = uint16_of(s->capacity + s->num.front_offset);
        s->state = SS_PLAIN;
    }
    free(s->buf);
    s->buf = nullptr;
    s->capacity = 0;
    s->length = 0;
    s->flags = 0;
    s->num_ok = 0;
}

char *str_format_number(STR *s) {
    if (!s || is_undef(s)) return str_empty_text;
    if (s->num_ok) {
        str_reserve(s, kNumberRoom);
        if (!format_whole(s->buf, s->num.number)) {
            int saved = plat_errno;
            snprintf(s->buf, s->capacity, "%.20g", s->num.number);
            plat_errno = saved;
        }
    } else {
        warn_uninitialized();
        str_reserve(s, kNumberRoom);
        s->buf[0] = '\0';
    }
    s->length = uint16_of(strlen(s->buf));
    s->flags = SF_TEXT_OK;
    s->is_glob = 0;
    return s->buf;
}

double str_parse_number(STR *s) {
    if (!s || is_undef(s)) return 0.0;
    if (has_front_offset(s)) {
        str_reserve(s, 0);
        s->state = SS_PLAIN;
    }
    double n = 0.0;
    if (s->buf && s->flags) n = plat_atof(s->buf);
    else warn_uninitialized();
    s->num.number = n;
    s->num_ok = 1;
    return n;
}

char *str_reserve(STR *s, uint32_t size) {
    if (is_undef(s)) return s->buf;
    if (size >= 65536) {
        fprintf(stderr, "Allocation too large: %lx\n", static_cast<unsigned long>(size));
        plat_exit(1);
    }
    if (has_front_offset(s)) {
        VOSK_ASSERT(front_offset_sane(s));
        int32_t off = s->num.front_offset;
        char *start = s->buf - off;
        uint32_t text = s->flags ? s->length + 1u : 0u;
        if (text > s->capacity) text = s->capacity;
        mem_move(s->buf, start, text);
        s->buf = start;
        s->capacity = uint16_of(s->capacity + off);
        s->num.front_offset = 0;
        s->state = SS_PLAIN;
        if (s->capacity < size) {
            // Values consumed from the front usually grow again: be generous,
            // but within what the 16-bit capacity holds.
            uint32_t generous = size + 10u * (size - s->length);
            if (generous > 65535u || generous < size) generous = 65535u;
            size = generous;
        }
    }
    if (s->capacity >= size) return s->buf;
    s->buf = static_cast<char *>(mem_realloc(s->buf, size));
    s->capacity = uint16_of(size);
    return s->buf;
}

void str_number_over_text(STR *s, double n) {
    if (is_undef(s)) return;
    if (s->flags) {
        undo_front_offset(s);
        s->flags = 0;
    }
    s->is_glob = 0;
    s->num.number = n;
    s->state = SS_PLAIN;
    s->num_ok = 1;
}

void str_set_counted(STR *s, const char *bytes, uint32_t length) {
    if (is_undef(s)) return;
    SELF_REF from(s, bytes);
    if (s->capacity < length + 1) str_reserve(s, length + 1);
    if (bytes) mem_move(from.get(), s->buf, length);
    s->length = uint16_of(length);
    s->buf[length] = '\0';
    mark_plain_text(s);
}

void str_set_text(STR *s, const char *text) {
    if (!text) text = "";
    str_set_counted(s, text, static_cast<uint32_t>(strlen(text)));
}

void str_copy(STR *dst, STR *src) {
    if (dst == src || is_undef(dst)) return;
    if (src && src->is_glob) {
        sym_copy_glob(dst, src);
        return;
    }
    if (!src) {
        dst->num_ok = 0;
        forget_text(dst);
        return;
    }
    if (src->flags) {
        if (src->flags & SF_TEMP) {
            // The buffers change hands: the temporary keeps dst's old one
            // for its next use from the free list instead of a new one.
            undo_front_offset(dst);
            char *old = dst->buf;
            uint16_t old_capacity = dst->capacity;
            dst->buf = src->buf;
            dst->capacity = src->capacity;
            dst->length = src->length;
            dst->state = src->state;
            dst->bm_rare_pos = src->bm_rare_pos;
            dst->flags = static_cast<uint8_t>(src->flags & ~SF_TEMP);
            src->buf = old;
            src->capacity = old_capacity;
            src->length = 0;
            if (old) old[0] = '\0';
            src->flags = 0;
            src->state = SS_PLAIN;
        } else {
            undo_front_offset(dst);
            str_set_counted(dst, src->buf, src->length);
        }
        dst->is_glob = 0;
        dst->num_ok = src->num_ok;
        if (src->num_ok) dst->num.number = src->num.number;
        else dst->num = src->num;
        return;
    }
    if (src->num_ok) {
        str_set_number(dst, src->num.number);
        return;
    }
    undo_front_offset(dst);
    dst->num = src->num;
    dst->num_ok = 0;
    forget_text(dst);
}

void str_take_over(STR *dst, STR *src) {
    if (is_undef(dst)) return;
    if (is_undef(src)) {
        str_copy(dst, nullptr);
        return;
    }
    undo_front_offset(dst);
    undo_front_offset(src);
    free(dst->buf);
    dst->buf = src->buf;
    dst->capacity = src->capacity;
    dst->length = src->length;
    dst->flags = src->flags;
    dst->num_ok = src->num_ok;
    dst->num = src->num;
    dst->is_glob = src->is_glob;
    dst->state = (src->flags & SF_SKIPTAB) ? src->state : uint8_t{SS_PLAIN};
    dst->bm_rare_pos = src->bm_rare_pos;
    // src goes back to the free list without what dst now holds.
    src->buf = nullptr;
    src->capacity = 0;
    src->flags = 0;
    src->state = SS_PLAIN;
    str_release(src);
}

void str_append_counted(STR *s, const char *bytes, uint32_t count) {
    if (is_undef(s)) return;
    if (!s->flags) str_format_number(s);
    SELF_REF from(s, bytes);
    uint32_t need = s->length + count + 1;
    if (s->capacity < need) str_reserve(s, need);
    if (count) mem_move(from.get(), s->buf + s->length, count);
    s->length = uint16_of(s->length + count);
    s->buf[s->length] = '\0';
    mark_plain_text(s);
}

void str_append_str(STR *dst, STR *src) {
    if (!src) return;
    str_text(src);
    if (!src->buf) return;
    str_append_counted(dst, src->buf, src->length);
}

void str_append_text(STR *s, const char *text) {
    if (!text) return;
    str_append_counted(s, text, static_cast<uint32_t>(strlen(text)));
}

char *str_append_until(STR *s, char *from, char *end, int delim, const char *keep) {
    if (is_undef(s) || !from) return nullptr;
    if (!s->flags) s->length = 0;
    uint32_t span = end > from ? static_cast<uint32_t>(end - from) : 0;
    uint32_t need = s->length + span + 1;
    if (s->capacity < need) str_reserve(s, need);
    mark_plain_text(s);
    const char d = static_cast<char>(delim);
    char *to = s->buf + s->length;
    while (from < end) {
        if (*from == '\\' && from + 1 < end && d != '\\') {
            char next = from[1];
            bool keep_both = keep ? (next != '\0' && strchr(keep, next) != nullptr)
                                  : !(next == d || next == '\\');
            if (keep_both) *to++ = '\\';
            *to++ = next;
            from += 2;
            continue;
        }
        if (*from == d) break;
        *to++ = *from++;
    }
    *to = '\0';
    s->length = uint16_of(to - s->buf);
    return from;
}

void str_drop_front(STR *s, char *new_start) {
    if (!new_start || !s->flags) return;
    int32_t d = static_cast<int32_t>(new_start - s->buf);
    if (d < 0 || d > s->length) return;
    s->capacity = uint16_of(s->capacity - d);
    s->length = uint16_of(s->length - d);
    s->buf += d;
    if (has_front_offset(s)) {
        s->num.front_offset += d;
    } else {
        s->num.front_offset = d;
        s->state = SS_OFFSET;
    }
    VOSK_ASSERT(front_offset_sane(s));
    mark_plain_text(s);
}

void str_insert(STR *s, uint32_t offset, uint32_t length, const char *bytes, uint32_t new_length) {
    if (is_undef(s)) return;
    if (!s->flags) str_format_number(s);
    if (offset + length > s->length) err_fatal("panic: str_insert");
    // New bytes taken from this very value would move under us.
    std::string own;
    if (bytes && s->buf && bytes >= s->buf - (has_front_offset(s) ? s->num.front_offset : 0) &&
        bytes < s->buf + s->capacity) {
        own.assign(bytes, new_length);
        bytes = own.data();
    }
    mark_plain_text(s);
    int32_t d = static_cast<int32_t>(new_length) - static_cast<int32_t>(length);
    if (d > 0) {
        uint32_t need = s->length + static_cast<uint32_t>(d) + 1;
        if (s->capacity < need) str_reserve(s, need);
        uint32_t tail = s->length - (offset + length);
        mem_move(s->buf + offset + length, s->buf + offset + length + d, tail);
        s->length = uint16_of(s->length + d);
        s->buf[s->length] = '\0';
        memcpy(s->buf + offset, bytes, new_length);
    } else if (d == 0) {
        if (new_length) memcpy(s->buf + offset, bytes, new_length);
    } else {
        uint32_t prefix = offset;
        uint32_t suffix = s->length - (offset + length);
        if (prefix > suffix) {
            if (new_length) memcpy(s->buf + offset, bytes, new_length);
            mem_move(s->buf + offset + length, s->buf + offset + new_length, suffix);
            s->length = uint16_of(s->length + d);
            s->buf[s->length] = '\0';
        } else {
            // The front is the cheaper side: move the prefix up, drop the front.
            char *old = s->buf;
            uint32_t cut = length - new_length;
            if (prefix) mem_move(old, old + cut, prefix);
            str_drop_front(s, old + cut);
            if (new_length) memcpy(s->buf + prefix, bytes, new_length);
        }
    }
    if (s->link) mg_set(s->link, s);
}

void str_attach_magic(STR *s, void *owner, int kind, const char *name, uint32_t name_length) {
    if (is_undef(s) || s->link) return;
    STR *mg = str_alloc(name_length);
    mg->num.owner = owner;
    mg->magic_kind = static_cast<uint8_t>(kind);
    if (name) str_set_counted(mg, name, name_length);
    s->link = mg;
}

int str_equal(STR *a, STR *b) {
    bool a_none = !a || is_undef(a);
    bool b_none = !b || is_undef(b);
    if (a_none) return b_none || str_length(b) == 0;
    if (b_none) return str_length(a) == 0;
    str_text(a);
    str_text(b);
    if (a->length != b->length) return 0;
    return memcmp(a->buf, b->buf, a->length) == 0;
}

int str_compare(STR *a, STR *b) {
    const unsigned char *pa = reinterpret_cast<const unsigned char *>(str_empty_text);
    const unsigned char *pb = pa;
    uint32_t la = 0, lb = 0;
    if (a && !is_undef(a)) {
        str_text(a);
        pa = reinterpret_cast<const unsigned char *>(a->buf);
        la = a->length;
    }
    if (b && !is_undef(b)) {
        str_text(b);
        pb = reinterpret_cast<const unsigned char *>(b->buf);
        lb = b->length;
    }
    uint32_t common = la < lb ? la : lb;
    for (uint32_t k = 0; k < common; k++)
        if (pa[k] != pb[k]) return pa[k] < pb[k] ? -1 : 1;
    if (la == lb) return 0;
    return la < lb ? -1 : 1;
}

void str_increment(STR *s) {
    if (!s || is_undef(s)) return;
    if (s->num_ok) {
        str_set_number(s, s->num.number + 1.0);
        return;
    }
    if (!s->flags || s->length == 0) {
        str_set_number(s, 1.0);
        return;
    }
    uint32_t n = s->length, i = 0;
    while (i < n && chr_is_alpha(s->buf[i])) i++;
    while (i < n && chr_is_digit(s->buf[i])) i++;
    if (i != n) {
        str_set_number(s, plat_atof(s->buf) + 1.0);
        return;
    }
    // Magic increment in place, carrying from the last byte.
    int32_t k = static_cast<int32_t>(n) - 1;
    for (; k >= 0; k--) {
        char &c = s->buf[k];
        if (c == '9') c = '0';
        else if (c == 'z') c = 'a';
        else if (c == 'Z') c = 'A';
        else {
            c++;
            break;
        }
    }
    if (k < 0) {
        if (s->capacity < n + 2) str_reserve(s, n + 2);
        mem_move(s->buf, s->buf + 1, n + 1);
        s->buf[0] = chr_is_digit(s->buf[1]) ? '1' : s->buf[1];
        s->length = uint16_of(n + 1);
    }
}

void str_decrement(STR *s) {
    if (!s || is_undef(s)) return;
    if (s->num_ok) str_set_number(s, s->num.number - 1.0);
    else if (!s->flags) str_set_number(s, -1.0);
    else str_set_number(s, plat_atof(s->buf) - 1.0);
}

void tmps_push_slow(STR *s) {
    VOSK_ASSERT(tmps_top >= tmps_floor);
    if (tmps_top >= kTmpsLimit) err_fatal("Too many temporary values in one statement");
    tmps_top++;
    if (tmps_top > tmps_max) {
        tmps_max = tmps_top;
        if (tmps_max % kTmpsStep == 0) {
            size_t room = static_cast<size_t>(tmps_max) + kTmpsStep;
            tmps_list = static_cast<STR **>(mem_realloc(tmps_list, room * sizeof(STR *)));
        }
    }
    tmps_list[tmps_top] = s;
    if (s->flags) s->flags |= SF_TEMP;
}

void tmps_free_above(int16_t floor) {
    while (tmps_top > floor) {
        STR *s = tmps_list[tmps_top];
        tmps_list[tmps_top] = nullptr;
        tmps_top--;
        release_value(s);
    }
    VOSK_ASSERT(tmps_top >= tmps_floor);  // nothing below the floor was freed
}

void tmps_free_above_keeping(int16_t floor, STR *keep) {
    static STR *kept = nullptr;  // the value kept by the last call that found one
    while (tmps_top > floor) {
        STR *s = tmps_list[tmps_top];
        tmps_list[tmps_top] = nullptr;
        tmps_top--;
        if (s != keep) {
            release_value(s);
            continue;
        }
        if (kept != s) release_value(kept);
        kept = s;
    }
    VOSK_ASSERT(tmps_top >= tmps_floor);  // nothing below the floor was freed
}

void tmps_free_under_newest(int16_t floor) {
    STR *newest = tmps_list[tmps_top];
    for (int16_t i = static_cast<int16_t>(tmps_top - 1); i > floor; i--) {
        STR *s = tmps_list[i];
        tmps_list[i] = nullptr;
        release_value(s);
    }
    tmps_list[tmps_top] = nullptr;
    tmps_top = static_cast<int16_t>(floor + 1);
    tmps_list[tmps_top] = newest;
    VOSK_ASSERT(tmps_top >= tmps_floor);
}

STR *str_temp_copy(STR *s) {
    STR *t = str_alloc(0);
    str_copy(t, s);
    tmps_push(t);
    return t;
}

STR *str_make_temp(STR *s) {
    if (!s || is_undef(s)) return s;
    tmps_push(s);
    return s;
}

STR *str_from_text(const char *bytes, uint32_t length) {
    if (length == 0 && bytes) length = static_cast<uint32_t>(strlen(bytes));
    STR *s = str_alloc(length);
    str_set_counted(s, bytes ? bytes : "", length);
    return s;
}

STR *str_from_number(double n) {
    STR *s = str_alloc(0);
    str_set_number(s, n);
    return s;
}

STR *str_duplicate(STR *s) {
    if (!s) return nullptr;
    if (s->state == SS_FREED && !(s->flags & SF_SKIPTAB)) {
        err_warn("semi-panic: attempt to dup freed string");
        return nullptr;
    }
    undo_front_offset(s);
    if (s->is_glob) sym_glob_copied(s);
    STR *copy = str_alloc(0);
    free(copy->buf);
    *copy = *s;
    // An independent copy: it owns its own buffer and no MAGIC record, so
    // releasing it leaves the original's record alone. A glob copy's slot
    // record rides on its name record: that one is duplicated with it.
    copy->link = copy->is_glob == GLOB_COPY ? str_duplicate(s->link) : nullptr;
    if (s->buf) {
        copy->buf = static_cast<char *>(mem_alloc(s->capacity + 1u));
        memcpy(copy->buf, s->buf, s->capacity);
        copy->buf[s->capacity] = '\0';
    }
    copy->flags &= static_cast<uint8_t>(~SF_TEMP);
    return copy;
}

// reset: an empty text re-arms the package's ?...? patterns; otherwise every
// symbol whose name starts with a listed character (a package table keeps
// the names starting with code c in bucket c) loses its scalar's value, its
// array's and its hash's contents.
void str_reset_vars(const char *ranges, HASH *table) {
    if (!table) return;
    if (!ranges || !*ranges) {
        for (SPAT *p = table->patterns; p; p = p->next) p->flags &= static_cast<uint16_t>(~SPAT_USED);
        return;
    }
    if (!table->buckets) return;
    const char *p = ranges;
    while (*p) {
        int first = static_cast<signed char>(*p++);
        int last = first;
        if (*p == '-' && p[1]) {
            last = static_cast<signed char>(p[1]);
            p += 2;
        }
        for (int c = first; c <= last; c++) {
            if (c < 0 || c > table->mask) continue;  // codes outside the buckets name nothing
            for (HASH_ENTRY *e = table->buckets[c]; e; e = e->next) {
                STAB *sym = static_cast<STAB *>(e->value);
                if (!stab_is_glob(sym)) continue;
                STR *sv = stab_scalar(sym);
                if (sv) {
                    sv->length = 0;
                    sv->num_ok = 0;
                    if (sv->buf) sv->buf[0] = '\0';
                }
                if (stab_array(sym)) ary_empty(stab_array(sym));
                if (stab_hash(sym)) {
                    htab_empty(stab_hash(sym), 0);
                    if (table == sym_main_package && strcmp(stab_name(sym), "ENV") == 0)
                        env_clear();
                }
            }
        }
    }
}
