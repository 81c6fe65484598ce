// s///: a constant replacement no longer than the shortest match is written
// into the target's own buffer; everything else builds a new text.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "compiler/tree/expr.h"
#include "compiler/tree/spat.h"
#include "exec/run/eval.h"
#include "exec/pattern/pattern.h"
#include "regex/regexp.h"
#include "values/array.h"
#include "values/magic.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/stab.h"
#include "values/str.h"

namespace {

// Ends a substitution: the count goes into the operator's own result value, which is placed just
// above base. Returns that index.
int16_t push_count(EXPR *e, int16_t base, uint16_t count) {
    STR *result = e->result;
    str_set_number(result, count);
    int16_t at = int16_of(base + 1);
    exec_stack_room(at);
    stack->items[at] = result;
    return at;
}

// True when the recorded match lies in the REGEXP's private copy of the subject rather than in the
// caller's buffer.
bool owns_copy(REGEXP *rx) { return rx->subject_copy && rx->subject_begin == rx->subject_copy; }

// To be called after the text was edited: the cached number no longer fits it, and a linked value
// has its set magic run.
void changed(STR *target) {
    target->num_ok = 0;
    if (target->link) mg_set(target->link, target);
}

}  // namespace

// Replaces matches in target and returns the stack index of the count. Without a match the count
// is 0 and no replacement is written. own stays the operator's SPAT and supplies flags and
// replacement, while sp and rx may switch to another pattern.
int16_t do_subst(STR *target, EXPR *e, int16_t base) {
    SPAT *own = e->arg[2].p.spat;
    if (!own || !target) err_fatal("panic: do_subst");
    target = sym_edit_target(target);
    char *s = str_text(target);
    if (!s) err_fatal("panic: do_subst");
    // The hint is taken and cleared before anything is evaluated, so that a match run by the
    // pattern or replacement expression does not pick it up.
    char *hint = match_hint;
    match_hint = nullptr;
    uint32_t length = str_length(target);
    char *end = s + length;
    // Bounds the passes of the loops below: a text of 3 bytes gives 13, more than its possible
    // matches, so going past it means the search no longer advances.
    uint16_t limit = uint16_of(length + 10);
    uint16_t iterations = 0;
    SPAT *sp = own;

    if (sp->runtime_expr) {
        STR *v = pat_runtime_value(sp, int16_of(base + 2));
        char *text = str_text(v);
        uint32_t len = str_length(v);
        pat_forget_position(sp);
        pat_recompile(sp, text, len);
        // The text is passed from the REGEXP's own copy, so it does not depend on v while the
        // expression is let go.
        if (sp->flags & SPAT_KEEP) pat_keep_once(sp, sp->regexp->pattern_copy, len);
        // the evaluation may have changed the target
        s = str_text(target);
        length = str_length(target);
        end = s + length;
        limit = uint16_of(length + 10);
    }
    REGEXP *rx = sp->regexp;
    if (!rx) err_fatal("panic: do_subst");
    int keep_base = rx->nparens == 0 && !exec_match_vars;
    // An empty pattern stands for the last one that matched, if there is one. Only sp and rx
    // change.
    if (rx->pattern_length == 0 && mg_last_pattern && mg_last_pattern->regexp) {
        sp = mg_last_pattern;
        rx = sp->regexp;
    }
    char *orig = s;
    char *start = s;
    char *found = nullptr;
    PAT_SHORTCUT how = pat_shortcut(sp, rx, target, s, s, end, hint, &start, &found);
    if (how == PS_FAIL) {
        if (sp->short_str) sp->short_str->num.counter = int32_of(static_cast<long long>(sp->short_str->num.counter) + 1);
        return push_count(e, base, 0);
    }
    if (how == PS_LITERAL_HIT) start = s;  // the matcher finds it again
    bool once = !(own->flags & SPAT_GLOBAL);
    bool constant = (own->flags & SPAT_CONST_REPL) != 0;
    // The position tables may be used only while the target still carries the mark.
    STR *studied = (target->flags & SF_STUDIED) ? target : nullptr;
    EXPR *repl = own->replacement;
    const char *c = nullptr;
    uint32_t clen = 0;
    bool matched = false;

    if (constant) {
        STR *value;
        if (repl && repl->count >= 1 && (repl->arg[1].kind & A_KIND_MASK) == A_LITERAL) {
            value = repl->arg[1].p.str;
        } else {
            int16_t at = expr_eval(repl, G_SCALAR, int16_of(base + 2));
            value = stack->items[at];
        }
        c = str_text(value);
        clen = str_length(value);
        // the evaluation may have changed the target
        if (str_text(target) != s || str_length(target) != length) {
            // start goes back to the front as well, since the place the short-cut found belonged
            // to the old text.
            s = orig = start = str_text(target);
            length = str_length(target);
            end = s + length;
            limit = uint16_of(length + 10);
            studied = (target->flags & SF_STUDIED) ? target : nullptr;
        }
        // No match is shorter than min_length, so a replacement of at most that length fits in the
        // space of any match, and writing never overtakes reading.
        if (static_cast<int32_t>(clen) <= rx->min_length) {
            if (!rx_exec(rx, start, end, orig, 0, studied, keep_base)) return push_count(e, base, 0);
            matched = true;
            // Without a copy the match pointers lie in the target's own buffer and can be written
            // through. Otherwise the general path goes on with the match already found.
            if (!rx->subject_copy) {
                mg_last_pattern = sp;
                // Drops the other flags too, SF_STUDIED among them, as recorded positions would
                // not fit the edited text.
                target->flags = SF_TEXT_OK;
                uint16_t count;
                if (once) {
                    char *m = rx->start_ptrs[0];
                    char *d = rx->end_ptrs[0];
                    // Moves the shorter side. Here the tail is shorter: it closes up behind the
                    // replacement, which ends at or before d and so cannot overwrite it.
                    if (m - s > end - d) {
                        memcpy(m, c, clen);
                        memmove(m + clen, d, static_cast<size_t>(end - d));
                        uint32_t n = static_cast<uint32_t>(m + clen - s) + static_cast<uint32_t>(end - d);
                        s[n] = '\0';
                        target->length = uint16_of(n);
                    } else if (m > s) {
                        // The head is no longer than the tail, so it slides right and the front is
                        // dropped. For "abcdef" with bc replaced by x, r is 2 and from is 1: a
                        // goes to 1, x to 2, and "axdef" remains.
                        char *r = d - clen;
                        char *from = r - (m - s);
                        memmove(from, s, static_cast<size_t>(m - s));
                        memcpy(r, c, clen);
                        str_drop_front(target, from);
                    } else {
                        // The match is at the very front, so there is no head to move.
                        memcpy(d - clen, c, clen);
                        str_drop_front(target, d - clen);
                    }
                    count = 1;
                } else {
                    // wr is where the result ends, prev where the unread text begins. Turning "--"
                    // into "-" in "a--b--c", the first match leaves wr 2 and prev 3, the second wr
                    // 4 and prev 6; the rest "c" makes the length 5.
                    char *wr = s;
                    char *prev = s;
                    count = 0;
                    for (;;) {
                        if (iterations > limit) err_fatal("Substitution loop");
                        iterations = uint16_of(iterations + 1);
                        char *m = rx->start_ptrs[0];
                        char *d = rx->end_ptrs[0];
                        if (wr != prev) memmove(wr, prev, static_cast<size_t>(m - prev));
                        wr += m - prev;
                        memcpy(wr, c, clen);
                        wr += clen;
                        prev = d;
                        count = uint16_of(count + 1);
                        // After an empty match prev has not passed any text, so the search is
                        // given 1 to get beyond it; finding the same match again would end in the
                        // loop error.
                        if (!rx_exec(rx, prev, end, orig, m == d ? 1 : 0, nullptr, 1)) break;
                    }
                    size_t rest = static_cast<size_t>(end - prev);
                    memmove(wr, prev, rest);
                    wr[rest] = '\0';
                    target->length = uint16_of(static_cast<uint32_t>(wr + rest - s));
                }
                changed(target);
                return push_count(e, base, count);
            }
        }
    }

    // General path. A replacement that is evaluated per match may change
    // the target: the matches are then taken from a private copy.
    if (!constant) {
        STR *work = str_alloc(length + 1);
        str_set_counted(work, s, length);
        tmps_push(work);
        // start keeps its offset in the copy. The studied tables describe the target, not this
        // copy, so they are dropped.
        start = work->buf + (start - s);
        s = orig = work->buf;
        end = s + length;
        studied = nullptr;
    }
    if (!matched) {
        if (!rx_exec(rx, start, end, orig, 0, studied, keep_base)) return push_count(e, base, 0);
    }
    // The new text opens with the bytes before start, which the short-cut skipped and no match
    // will cover. It is made only after a match is certain, so the returns above leave nothing
    // behind.
    STR *out = str_alloc(length + 1);
    str_set_counted(out, orig, static_cast<uint32_t>(start - orig));
    if (owns_copy(rx)) mg_current_pattern = sp;
    mg_last_pattern = sp;
    char *pos = start;
    uint16_t count = 0;
    for (;;) {
        if (iterations > limit) err_fatal("Substitution loop");
        iterations = uint16_of(iterations + 1);
        if (owns_copy(rx) && rx->subject_copy != orig) {
            // the matcher copied the subject: read on from the copy
            std::ptrdiff_t at = pos - orig;
            std::ptrdiff_t len = end - orig;
            orig = rx->subject_copy;
            pos = orig + at;
            end = orig + len;
        }
        // Both ends are read into locals before the replacement runs, since a match inside it with
        // the same REGEXP may overwrite the recorded pointers.
        char *m = rx->start_ptrs[0];
        char *d = rx->end_ptrs[0];
        str_append_counted(out, pos, static_cast<uint32_t>(m - pos));
        pos = d;
        count = uint16_of(count + 1);
        if (constant) {
            str_append_counted(out, c, clen);
        } else {
            // With subject_copy null, a nested match on this REGEXP cannot release or reuse the
            // bytes the match variables still read. The previous aside pair is saved because
            // substitutions can nest.
            char *aside = rx->subject_copy;
            rx->subject_copy = nullptr;
            REGEXP *saved_rx = pat_aside_rx;
            char *saved_copy = pat_aside_copy;
            pat_aside_rx = rx;
            pat_aside_copy = aside;
            int16_t at = expr_eval(repl, G_SCALAR, int16_of(base + 2));
            STR *v = stack->items[at];
            str_append_counted(out, str_text(v), str_length(v));
            pat_aside_rx = saved_rx;
            pat_aside_copy = saved_copy;
            // Usually this just puts the copy back, as freeing null does nothing. If a nested
            // match left a copy of its own, that one is freed first.
            if (rx->subject_copy != aside) {
                free(rx->subject_copy);
                rx->subject_copy = aside;
                if (aside) {
                    // a match inside the replacement moved the recorded one
                    rx->subject_begin = aside;
                    rx->subject_end = end;
                }
            }
        }
        if (once) break;
        if (!rx_exec(rx, pos, end, orig, m == d ? 1 : 0, nullptr, keep_base)) break;
    }
    str_append_counted(out, pos, static_cast<uint32_t>(end - pos));
    // Until here the target kept its old text, so replacement expressions that read it do not see
    // a half-built result.
    str_take_over(target, out);
    changed(target);
    return push_count(e, base, count);
}
