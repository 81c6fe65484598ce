// STR: the scalar value. Text and number at once, each with its own validity
// mark, converted lazily; also the growable record that symbol slots, magic
// records, save-stack entries and call frames are built from.
#pragma once
#include <cstdint>

struct STR;
struct HASH;
struct EXPR;

// flags bits
enum : uint8_t {
    SF_TEXT_OK = 0x01,   // text valid
    SF_SKIPTAB = 0x02,   // a 256-byte skip table follows the text
    SF_STUDIED = 0x04,
    SF_FOLDTAB = 0x08,   // the skip table is case-folded
    SF_TEMPLATE = 0x10,  // interpolation template; num holds its expression list
    SF_TAIL = 0x20,      // the search constant is anchored at the subject's end
    SF_SEEN_TWICE = 0x40,
    SF_TEMP = 0x80,      // temporary: another value may take its buffer
};

// state values
enum : uint8_t {
    SS_PLAIN = 0,
    SS_OFFSET = 1,       // front offset in use
    SS_WHOLE_HASH = 0xFD,
    SS_WHOLE_ARRAY = 0xFE,
    SS_FREED = 0xFF,
};

// The 8-byte union of the record. Fields that the 16-bit layout overlaid are
// kept as separate members where that is safer (design: same behaviour).
union STR_NUM {
    double number;
    int32_t front_offset;   // while state is SS_OFFSET
    EXPR *exprs;            // interpolation template's expression list
    void *owner;            // owner of a MAGIC record
    int32_t counter;        // records that use a STR as a counter
    void *datum;            // saved datum
};

// is_glob values. A symbol's own STR holds its slot record as its text; a
// copy of a glob value holds the printable name ("*main'STDOUT") as its
// text and the record in its 'X' name record, so every use of its text
// sees the same bytes, run after run.
enum : uint8_t {
    GLOB_SYMBOL = 1,
    GLOB_COPY = 2,
};

struct STR {
    char *buf;
    uint16_t capacity;
    STR_NUM num;
    uint16_t length;
    STR *link;              // MAGIC record; free-list next; lvalue target
    uint8_t flags;
    uint8_t num_ok;
    uint8_t magic_kind;
    uint8_t state;
    int16_t lv_offset;      // lvalue form of substr/vec
    int16_t lv_length;
    void *magic_table;      // kind '*' MAGIC: the package table (split from num)
    uint8_t is_glob;        // set only by the symbol code, GLOB_SYMBOL or GLOB_COPY
    uint16_t bm_rare_pos;   // search constant: position of its rarest byte
                            // (split from state, which the 16-bit layout overlaid)
};

extern STR str_undef_value;
extern STR str_yes_value;
extern STR str_no_value;
extern char str_empty_text[];
extern char str_one_text[];

// Temporaries stack.
extern STR **tmps_list;
extern int16_t tmps_top;
extern int16_t tmps_floor;
extern int32_t tmps_max;

// Checking builds only: from now on a released record is held back,
// poisoned, before it is reused, so a late use of it is reported. Running a
// script turns it on; elsewhere it does nothing.
void str_hold_back_released();
STR *str_alloc(uint32_t capacity);
void str_release(STR *s);
// Frees the buffer (a front offset undone first) and leaves s undefined:
// no text, no number. The record itself stays.
void str_undef(STR *s);
double str_parse_number(STR *s);
// Inline: the evaluator reads a cached number several times a node.
inline double str_number(STR *s) { return s->num_ok ? s->num.number : str_parse_number(s); }
// Inline: every condition asks it.
[[gnu::always_inline]] inline int str_truth(STR *s) {
    if (s->flags) {
        signed char first = static_cast<signed char>(s->buf[0]);
        if (first > '0') return 1;
        if (s->length > 1) return 1;
        if (s->length == 0) return 0;
        return s->buf[0] != '0';
    }
    return s->num_ok && s->num.number != 0.0;
}
char *str_format_number(STR *s);
// Inline: every operator on a text asks for it and its length.
inline char *str_text(STR *s) { return s->flags ? s->buf : str_format_number(s); }
inline uint32_t str_length(STR *s) {
    if (!s) return 0;
    if (!s->flags) str_format_number(s);
    return s->buf ? s->length : 0;
}
char *str_reserve(STR *s, uint32_t size);
// str_set_number of a value that holds a text, or of the undef value
// (which stays as it is).
void str_number_over_text(STR *s, double n);
// Inline: every arithmetic result is written through here.
inline void str_set_number(STR *s, double n) {
    if (s->flags || s == &str_undef_value) {
        str_number_over_text(s, n);
        return;
    }
    s->is_glob = 0;
    s->num.number = n;
    s->state = SS_PLAIN;
    s->num_ok = 1;
}
void str_set_counted(STR *s, const char *bytes, uint32_t length);
void str_set_text(STR *s, const char *text);
void str_copy(STR *dst, STR *src);
void str_take_over(STR *dst, STR *src);
void str_append_counted(STR *s, const char *bytes, uint32_t length);
void str_append_str(STR *dst, STR *src);
void str_append_text(STR *s, const char *text);
char *str_append_until(STR *s, char *from, char *end, int delim, const char *keep);
void str_drop_front(STR *s, char *new_start);
void str_insert(STR *s, uint32_t offset, uint32_t length, const char *bytes, uint32_t new_length);
void str_attach_magic(STR *s, void *owner, int kind, const char *name, uint32_t name_length);
int str_equal(STR *a, STR *b);
int str_compare(STR *a, STR *b);
void str_increment(STR *s);
void str_decrement(STR *s);
STR *str_temp_copy(STR *s);
STR *str_make_temp(STR *s);
// Pushes a temporary: inline while the stack has the room already (a
// stack that must grow, or is at the statement's limit, takes the call).
void tmps_push_slow(STR *s);
inline void tmps_push(STR *s) {
    if (tmps_top < tmps_max && tmps_top >= tmps_floor) {
        tmps_list[++tmps_top] = s;
        if (s->flags) s->flags |= SF_TEMP;
        return;
    }
    tmps_push_slow(s);
}
// tmps_push of the undef value, which counts toward the statement's limit
// and releases nothing: inline while the stack has the room already.
inline void tmps_push_undef() {
    if (tmps_top < tmps_max && tmps_top >= tmps_floor) tmps_list[++tmps_top] = &str_undef_value;
    else tmps_push(&str_undef_value);
}
void tmps_free_above(int16_t floor);
// The same, but keep, when it is one of them, is not released yet: it takes
// the one place kept for such a value, and the value that had it is
// released.
void tmps_free_above_keeping(int16_t floor, STR *keep);
// Releases the temporaries above floor but the newest, which moves down to
// floor + 1: a call's result handed back over what the call left behind.
void tmps_free_under_newest(int16_t floor);
STR *str_from_text(const char *bytes, uint32_t length);
STR *str_from_number(double n);
STR *str_duplicate(STR *s);
// Whether a value looks like a number: a pure number, or a text of an
// optional sign, digits, fraction and exponent between white space.
int str_is_numeric(STR *s);
void str_reset_vars(const char *ranges, HASH *table);
