// Formats: filling a compiled picture into an output record and writing the
// record to a handle with its paging (top-of-page format, form feed, page
// counters of the handle's IOREC).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/tree/cmd.h"
#include "compiler/tree/construct.h"
#include "compiler/tree/expr.h"
#include "exec/run/eval.h"
#include "exec/run/save.h"
#include "platform/platform.h"
#include "values/array.h"
#include "values/magic.h"
#include "values/mem.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/search.h"
#include "values/stab.h"
#include "values/str.h"

// Turns a compiled picture, held as a chain of FMTFIELD entries, into text and sends it to a
// handle page by page. form_write picks a pair of records by form_fill_depth and has form_fill
// build the body; form_write_record then compares the body's line count with the lines left on the
// page, and fills and writes the top format first when the body does not fit. A values line stays
// source text until a fill first reaches it, when form_parse_args compiles it into the fields.
// Evaluating a value can start another write, so a record in use must not be shared between
// depths.
FORMREC form_record = {0, nullptr, 0, 0};
FORMREC form_top_record = {0, nullptr, 0, 0};
int16_t form_fill_depth = 0;

namespace {

// The records of writes made while another write fills (from a values
// line): one pair per depth, each kept with its buffers, at a fixed address
// while outer writes hold it.
struct FORMREC_PAIR {
    // Kept apart from top because the finished body must survive while the top format is filled
    // ahead of it.
    FORMREC body;
    FORMREC top;
};
FORMREC_PAIR **nested_records = nullptr;
int16_t nested_count = 0;

// Depth counts from 1 and sits at index depth - 1. Pairs are made up to the depth asked for and
// kept for later writes; they start zeroed, so room allocates their buffers on first use.
FORMREC_PAIR *nested_pair(int16_t depth) {
    if (depth > nested_count) {
        nested_records = static_cast<FORMREC_PAIR **>(
            mem_realloc(nested_records, static_cast<size_t>(depth) * sizeof(FORMREC_PAIR *)));
        while (nested_count < depth) {
            auto *pair = static_cast<FORMREC_PAIR *>(mem_calloc(1, sizeof(FORMREC_PAIR)));
            nested_records[nested_count] = pair;
            nested_count = int16_of(nested_count + 1);
        }
    }
    return nested_records[depth - 1];
}

// The buffer size is a 16-bit quantity: a record that would outgrow it is
// refused rather than wrapped.
constexpr uint32_t kRecordLimit = 0xFFFF;

const char *chopset() { return mg_chopset ? mg_chopset : " \n-"; }

// NUL is ruled out first because strchr also matches the terminator of the set.
bool is_break(char c) { return c && std::strchr(chopset(), c) != nullptr; }

// Room for n more bytes after position d, keeping the last 2 bytes free.
void room(FORMREC *rec, uint32_t d, uint32_t n, bool repeating) {
    // With an 80-byte buffer, d = 78 and n = 1 need 81, so the size doubles to 160. The spare
    // bytes take the closing NUL of form_fill.
    uint32_t need = d + n + 2;
    if (need <= rec->size) return;
    if (need > kRecordLimit)
        err_fatal(repeating ? "Runaway format" : "Format record too long");
    uint32_t size = rec->size ? rec->size : 80;
    while (size < need) size *= 2;
    if (size > kRecordLimit) size = kRecordLimit;
    char *grown = static_cast<char *>(mem_realloc(rec->buf, size));
    rec->buf = grown;
    rec->size = size;
}

bool is_defined(STR *s) { return s && (s->flags || s->num_ok); }

// Restores the running statement's line on every way out.
struct LINE_GUARD {
    // Remembered by pointer, so the line goes back to the same statement even if cmd_current has
    // changed meanwhile.
    CMD *cmd;
    uint16_t line;
    explicit LINE_GUARD(uint16_t to) : cmd(cmd_current), line(cmd_current ? cmd_current->line : 0) {
        if (cmd) cmd->line = to;
    }
    ~LINE_GUARD() {
        if (cmd) cmd->line = line;
    }
};

// A field's value: for a ^ field the variable itself (its printed part is
// removed from it), else the value as evaluated.
STR *field_value(FMTFIELD *f, int16_t sp) {
    EXPR *item = f->expr;
    if (!item) return &str_undef_value;
    // A ^ field needs the variable itself, since the printed part is cut from it. An A_LVAL slot
    // names the scalar's symbol directly; otherwise the slot holds an expression to evaluate.
    if (f->fflags & FF_CHOP) {
        EXPR_SLOT &s = item->arg[1];
        if ((s.kind & A_KIND_MASK) == A_LVAL) {
            STR *v = mg_symbol_scalar(s.p.stab);
            return v ? v : &str_undef_value;
        }
        int16_t t = expr_eval(s.p.expr, G_SCALAR, sp);
        return stack->items[t];
    }
    int16_t t = expr_eval(item, G_SCALAR, sp);
    return stack->items[t];
}

// Removes the printed part of a ^ field's value (up to cut).
void chop_value(STR *v, char *cut) {
    // The shared undefined value must not be altered, and a value with no flags set is left alone
    // too.
    if (v == &str_undef_value || !v->flags) return;
    str_drop_front(v, cut);
    if (v->link) mg_set(reinterpret_cast<MAGIC *>(v->link), v);
}

}  // namespace

// Compiles the values line for the fields from f up to FK_END and gives each one expression, in
// order. values_src is cleared first and put back only on failure, so a line that parsed well is
// not parsed again.
void form_parse_args(FMTFIELD *f) {
    LINE_GUARD line(f->line);
    STR *src = f->values_src;
    f->values_src = nullptr;
    EXPR *list = nullptr;
    FMTFIELD *first = f;
    try {
        int16_t level = savestack->fill;
        // The line is parsed in the package stored with its source, not the one current at the
        // write; restorelist undoes this on both ways out.
        save_pointer(reinterpret_cast<void **>(&sym_current_package));
        sym_current_package = static_cast<HASH *>(src->num.datum);
        try {
            list = parselist(src);
        } catch (...) {
            restorelist(level);
            throw;
        }
        restorelist(level);
        int16_t n = list->count;
        FMTFIELD *field = first;
        for (int16_t i = 1; i < n; i++) {
            if (!field || field->kind == FK_END) err_fatal("Too many field values");
            expr_operand_as_node(list, i);
            EXPR *node = list->arg[i].p.expr;
            // The list gives up the node before it is released; left in the slot, it would be
            // freed while the field still uses it.
            list->arg[i].p.expr = nullptr;
            list->arg[i].kind = A_NULL;
            EXPR *item = expr_new_op(O_ITEM, 1, node, nullptr, nullptr);
            field->expr = item;
            if (field->fflags & FF_CHOP) {
                // Chopping changes the value, so the slot is turned into its lvalue form, with the
                // other bits of kind kept; operands that have no such form are refused.
                uint16_t &kind = item->arg[1].kind;
                uint16_t base = kind & A_KIND_MASK;
                if (item->opcode == O_ITEM && base == A_STAB)
                    kind = static_cast<uint16_t>((kind & ~A_KIND_MASK) | A_LVAL);
                else if (item->opcode == O_ITEM && base == A_EXPR)
                    kind = static_cast<uint16_t>((kind & ~A_KIND_MASK) | A_LEXPR);
                else
                    err_fatal("^ field requires scalar lvalue");
            }
            field = field->next;
        }
        if (field && field->kind != FK_END) err_fatal("Not enough field values");
    } catch (...) {
        // The line stays uncompiled, so a later write reports the error again.
        for (FMTFIELD *g = first; g && g->kind != FK_END; g = g->next) {
            expr_release(g->expr);
            g->expr = nullptr;
        }
        expr_release(list);
        f->values_src = src;
        throw;
    }
    expr_release(list);
    str_release(src);
}

uint32_t form_count_lines(const char *text, uint32_t length) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < length; i++)
        if (text[i] == '\n') n++;
    return n;
}

// Each entry adds its literal text first, then its field. line_start and line_first mark where the
// current picture line began, in the record and in the chain, so that an empty line can be taken
// back and a repeated one run again. Positions are offsets because room may move the buffer.
void form_fill(FORMREC *rec, FMTFIELD *chain, int16_t sp) {
    // The depth is saved on the save stack, so a die or a `last` out of a
    // values line puts it back as it unwinds.
    int16_t level = savestack->fill;
    save_int(&form_fill_depth);
    form_fill_depth = int16_of(form_fill_depth + 1);
    rec->lines = 0;
    uint32_t d = 0;
    room(rec, 0, 0, false);
    bool all_empty = true;
    bool repeating = false;
    FMTFIELD *line_first = chain;
    uint32_t line_start = 0;
    for (FMTFIELD *e = chain; e;) {
        FMTFIELD *next = e->next;
        // The literal text before the field; a newline ends the picture line.
        for (uint16_t i = 0; i < e->literal_len && e->literal[i]; i++) {
            char c = e->literal[i];
            if (c != '\n') {
                room(rec, d, 1, repeating);
                rec->buf[d++] = c;
                continue;
            }
            // A ~ line whose fields are all empty goes, literal text and all.
            if ((e->fflags & (FF_SUPPRESS | FF_REPEAT)) && all_empty)
                d = line_start;
            else
                while (d > line_start && (rec->buf[d - 1] == ' ' || rec->buf[d - 1] == '\t')) d--;
            if ((e->fflags & FF_SUPPRESS) && (all_empty || d == line_start)) {
                // No newline is written for a dropped line, so this cancels the +1 that an FK_END
                // entry adds below.
                rec->lines = int32_of(static_cast<long long>(rec->lines) - 1);
                line_first = e->next;
                repeating = false;
            } else {
                room(rec, d, 1, repeating);
                rec->buf[d++] = '\n';
                if (e->fflags & FF_REPEAT) {
                    // The same entries run again, each ^ field giving its next piece, until a pass
                    // finds the fields empty and the ~ line is dropped above.
                    next = line_first;
                    repeating = true;
                } else {
                    line_first = e->next;
                    repeating = false;
                }
            }
            line_start = d;
            all_empty = true;
            break;
        }
        if (e->values_src) form_parse_args(e);
        bool next_at_newline = e->next && e->next->literal_len && e->next->literal[0] == '\n';
        switch (e->kind) {
        case FK_END:
            rec->lines = int32_of(static_cast<long long>(rec->lines) + 1);
            break;
        case FK_LEFT:
        case FK_RIGHT:
        case FK_CENTRE: {
            STR *v = field_value(e, sp);
            bool chop = (e->fflags & FF_CHOP) != 0;
            char *text = str_text(v);
            char *end = text + str_length(v);
            uint32_t width = e->width;
            room(rec, d, width + 3, repeating);
            uint32_t start = d;
            char *p = text;
            char *brk = nullptr;
            uint32_t k = width;
            // Tabs, and in a ^ field newlines, become blanks in the value itself; a plain field
            // stops at a newline. brk stays just past the last break character copied.
            while (k && p < end && *p) {
                if (*p == '\n') {
                    if (!chop) break;
                    *p = ' ';
                }
                if (*p == '\t') *p = ' ';
                if (*p != ' ') all_empty = false;
                rec->buf[d++] = *p;
                if (is_break(*p)) brk = p + 1;
                p++;
                k--;
            }
            char *cut = p;
            if (chop) {
                // Text is left over, so the cut moves back to a break. Width 6 with "one two"
                // copies "one tw"; brk is at 4, d drops by 2, the field shows "one " and "two"
                // stays in the variable. Without a break the text is cut at the width.
                if (k == 0 && p < end && *p) {
                    if (is_break(*p) || !brk) cut = p;
                    else cut = brk;
                }
                d -= static_cast<uint32_t>(p - cut);
            }
            if (e->kind == FK_LEFT) {
                if (chop && (e->fflags & FF_MORE) && cut < end && *cut &&
                    !(cut[0] == '\n' && cut + 1 == end)) {
                    // The dots have to fit in the width. Width 10 with "hello world again" holds
                    // "hello " after the cut; the blank is taken back and the field reads
                    // "hello...".
                    uint32_t free_room = width - (d - start);
                    while (free_room < 3 && d > start) {
                        d--;
                        free_room++;
                    }
                    while (free_room < width && d > start && rec->buf[d - 1] == ' ') {
                        d--;
                        free_room++;
                    }
                    std::memcpy(rec->buf + d, "...", 3);
                    d += 3;
                }
                if (chop) {
                    char *rest = cut;
                    // Whitespace at the cut goes with the printed part, so the next piece starts
                    // on a word; whitespace outside the break set stays.
                    while (rest < end && (*rest == ' ' || *rest == '\t' || *rest == '\n' || *rest == '\r' ||
                                          *rest == '\f' || *rest == '\v') &&
                           is_break(*rest))
                        rest++;
                    chop_value(v, rest);
                }
                if (!next_at_newline)
                    while (d - start < width) rec->buf[d++] = ' ';
            } else {
                uint32_t len = d - start;
                uint32_t pad = len < width ? width - len : 0;
                // Width 7 with 4 characters gives pad 3: 3 blanks before in a right field, 1
                // before and 2 after in a centred one.
                uint32_t before = e->kind == FK_RIGHT ? pad : pad / 2;
                std::memmove(rec->buf + start + before, rec->buf + start, len);
                std::memset(rec->buf + start, ' ', before);
                d = start + before + len;
                if (e->kind == FK_CENTRE && !next_at_newline)
                    for (uint32_t j = before; j < pad; j++) rec->buf[d++] = ' ';
                if (chop) chop_value(v, cut);
            }
            break;
        }
        case FK_LINES: {
            STR *v = field_value(e, sp);
            char *text = str_text(v);
            uint32_t len = str_length(v);
            room(rec, d, len + 1, repeating);
            std::memcpy(rec->buf + d, text, len);
            d += len;
            uint32_t nl = form_count_lines(text, len);
            // The -1 offsets the +1 of the FK_END that closes the line. "a\nb" has 1 newline,
            // gains another at its end, and so counts as 2 lines in all.
            rec->lines = int32_of(static_cast<long long>(rec->lines) + nl - 1);
            if (len && text[len - 1] != '\n') {
                rec->buf[d++] = '\n';
                rec->lines = int32_of(static_cast<long long>(rec->lines) + 1);
            }
            if (len) all_empty = false;
            // These lines are complete, so trimming or dropping what follows must not reach back
            // into them.
            line_first = e->next;
            line_start = d;
            break;
        }
        case FK_NUMBER: {
            STR *v = field_value(e, sp);
            uint32_t width = e->width;
            // An undefined ^ number prints blanks and leaves all_empty as it was, so a ~ line can
            // still vanish; a plain number field prints a number regardless.
            if (!(e->fflags & FF_CHOP) || is_defined(v)) {
                double n = str_number(v);
                int w = static_cast<int>(width);
                int places = static_cast<int>(e->decimals);
                bool point = (e->fflags & FF_DECIMAL) != 0;
                // Measured first, because width is only a minimum: 12345 in a field of 3 takes 5
                // characters. The # flag keeps the decimal point even with no places.
                int len = point ? std::snprintf(nullptr, 0, "%#*.*f", w, places, n)
                                : std::snprintf(nullptr, 0, "%*.0f", w, n);
                if (len < 0) len = 0;
                room(rec, d, static_cast<uint32_t>(len) + 1, repeating);
                if (point)
                    std::snprintf(rec->buf + d, static_cast<size_t>(len) + 1, "%#*.*f", w, places, n);
                else
                    std::snprintf(rec->buf + d, static_cast<size_t>(len) + 1, "%*.0f", w, n);
                d += static_cast<uint32_t>(len);
                all_empty = false;
            } else {
                room(rec, d, width, repeating);
                std::memset(rec->buf + d, ' ', width);
                d += width;
            }
            break;
        }
        default:
            break;
        }
        e = next;
    }
    rec->buf[d] = '\0';
    rec->length = d;
    // A values line may have saved something for its own scope (a local):
    // then that stays, and the depth entry is undone with it.
    if (savestack->fill == level + 1) restorelist(level);
    else form_fill_depth = int16_of(form_fill_depth - 1);
}

namespace {

// False when the text did not reach the stream (plat_errno says why).
bool write_text(FILE *fp, const char *text, uint32_t length) {
    return !fp || !length || plat_fwrite(text, length, fp) == 0;
}

void lines_less(IOREC *r, int32_t n) { r->lines_left = int32_of(static_cast<long long>(r->lines_left) - n); }

}  // namespace

bool form_write(STAB *handle, FMTFIELD *format, int16_t sp) {
    FORMREC *body = &form_record;
    FORMREC *top = &form_top_record;
    // Tested before form_fill raises it: at 0 the shared records are free, at 1 an outer fill
    // holds them and pair 1 is used.
    if (form_fill_depth > 0) {
        FORMREC_PAIR *pair = nested_pair(form_fill_depth);
        body = &pair->body;
        top = &pair->top;
    }
    form_fill(body, format, sp);
    return form_write_record(body, top, handle, sp);
}

bool form_write_record(FORMREC *rec, FORMREC *top_rec, STAB *handle, int16_t sp) {
    IOREC *r = stab_io(handle);
    FILE *fp = r->ofp;
    bool ok = true;
    // With 2 lines left, a 5-line record starts a new page; given a page length of 60 and a 3-line
    // top, 52 lines remain afterwards.
    if (r->lines_left < rec->lines) {
        if (!r->top_stab) {
            if (!r->top_name) {
                // A handle STDOUT without a format name tries STDOUT_TOP, then settles for top.
                // Name and symbol are stored in the IOREC, so the search is not repeated.
                std::string name = std::string(r->fmt_name ? r->fmt_name : stab_name(handle)) + "_TOP";
                STAB *s = sym_lookup(name.c_str(), 0);
                if (!s || !stab_slots(s)->format) name = "top";
                r->top_name = text_dup(name.c_str());
            }
            r->top_stab = sym_lookup(r->top_name, 1);
        }
        FMTFIELD *top = r->top_stab ? stab_slots(r->top_stab)->format : nullptr;
        if (!top) {
            // No top format: the handle has no pages.
            r->lines_left = 100000000;
            ok = write_text(fp, rec->buf, rec->length);
            lines_less(r, rec->lines);
            return ok;
        }
        // No form feed goes out while page is still 0, nor when lines_left is negative.
        if (r->lines_left >= 0 && r->page > 0 && drv_formfeed)
            ok = write_text(fp, str_text(drv_formfeed), str_length(drv_formfeed));
        // Both counters are set before the top is filled, so its values lines run with those of
        // the new page.
        r->lines_left = r->page_len;
        r->page = int32_of(static_cast<long long>(r->page) + 1);
        form_fill(top_rec, top, sp);
        // The write stands before ok so that it still happens after an earlier failure.
        ok = write_text(fp, top_rec->buf, top_rec->length) && ok;
        lines_less(r, top_rec->lines);
    }
    ok = write_text(fp, rec->buf, rec->length) && ok;
    lines_less(r, rec->lines);
    return ok;
}
