// The match operator and what the pattern operators share: run-time
// patterns, the short-cut search, the //g position and the source the match
// variables read.
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "compiler/tree/cmd.h"
#include "compiler/tree/construct.h"
#include "compiler/tree/expr.h"
#include "compiler/tree/spat.h"
#include "exec/run/eval.h"
#include "exec/pattern/pattern.h"
#include "regex/regexp.h"
#include "values/array.h"
#include "values/magic.h"
#include "values/mem.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/search.h"
#include "values/str.h"

namespace {

// Where a scalar //g goes on: an offset into the subject it last matched.
// Only the same value at the same length continues; anything else starts
// again at the beginning, so a changed or freed subject is never read.
struct GPOS {
    STR *subject;
    uint32_t length;
    uint32_t offset;   // end of the last match
    bool empty;        // that match was empty: go one byte further
};
std::unordered_map<SPAT *, GPOS> &positions() {
    static std::unordered_map<SPAT *, GPOS> map;
    return map;
}

const char *const no_groups[1] = {nullptr};

}  // namespace

REGEXP *pat_aside_rx = nullptr;
char *pat_aside_copy = nullptr;

namespace {

// The match variables read the current pattern's last match. A match left
// in a subject the REGEXP does not own (no groups, no $& and friends in the
// script) is not shown: that text may be gone.
int match_source(MG_MATCH *m) {
    SPAT *sp = mg_current_pattern;
    if (!sp) return 0;
    REGEXP *r = sp->regexp;
    if (!r) {
        m->has_regexp = 0;
        return 1;
    }
    m->has_regexp = 1;
    m->nparens = r->nparens;
    m->lastparen = r->last_paren;
    bool owned = r->subject_copy && r->subject_begin == r->subject_copy;
    if (r == pat_aside_rx && pat_aside_copy && r->subject_begin == pat_aside_copy) owned = true;
    if (owned) {
        m->startp = r->start_ptrs;
        m->endp = r->end_ptrs;
        m->subject_begin = r->subject_begin;
        m->subject_end = r->subject_end;
    } else {
        m->nparens = 0;
        m->lastparen = 0;
        m->startp = no_groups;
        m->endp = no_groups;
        m->subject_begin = nullptr;
        m->subject_end = nullptr;
    }
    return 1;
}

struct SOURCE_INIT {
    SOURCE_INIT() { mg_match_source = match_source; }
} source_init;

// Whether a copy of value into result would leave result as it is: both
// plain texts, the same bytes, the same number cache. The match result
// usually holds the yes or no value of the last line already.
bool holds_copy_of(const STR *result, const STR *value) {
    return result->flags == SF_TEXT_OK && value->flags == SF_TEXT_OK && result->state == SS_PLAIN &&
           !result->is_glob && !value->is_glob && result->num_ok == value->num_ok &&
           memcmp(&result->num, &value->num, sizeof result->num) == 0 && result->length == value->length &&
           result->buf && result->buf[result->length] == '\0' &&
           (result->length == 0 || memcmp(result->buf, value->buf, result->length) == 0);
}

void set_scalar(STR *result, STR *value) {
    if (!holds_copy_of(result, value)) str_copy(result, value);
    if (result->link) mg_set(result->link, result);
}

// The scalar result of a match: the yes or no value in result, on the stack.
int16_t scalar_result(STR *result, int16_t base, bool matched) {
    set_scalar(result, matched ? &str_yes_value : &str_no_value);
    stack->items[base + 1] = result;
    return int16_of(base + 1);
}

// str_text and str_length, without the calls when the value is a text.
char *text_of(STR *s) { return s->flags ? s->buf : str_text(s); }
uint32_t length_of(STR *s) { return s->flags && s->buf ? s->length : str_length(s); }

STR *temp_text(const char *from, const char *to) {
    uint32_t n = from && to && to > from ? static_cast<uint32_t>(to - from) : 0;
    STR *t = str_alloc(n);
    str_set_counted(t, n ? from : "", n);
    tmps_push(t);
    return t;
}

char *not_before(char *p, long back, char *t) { return p - t < back ? t : p - back; }

}  // namespace

STR *pat_runtime_value(SPAT *sp, int16_t top) {
    interp_keep_list = "|)";
    int16_t at = expr_eval(sp->runtime_expr, G_SCALAR, top);
    interp_keep_list = "";
    return stack->items[at];
}

void pat_recompile(SPAT *sp, const char *text, uint32_t length) {
    REGEXP *old = sp->regexp;
    sp->regexp = nullptr;
    rx_free(old);
    // the compiler reads but does not change the text
    char *t = const_cast<char *>(text);
    sp->regexp = rx_compile(t, t + length, (sp->flags & SPAT_FOLD) ? 1 : 0);
}

void pat_keep_once(SPAT *sp, const char *text, uint32_t length) {
    if (!(sp->flags & SPAT_FOLD)) {
        spat_literal_prefix(sp, text, length);
        if (sp->short_str) bm_build(sp->short_str, 0);
    }
    expr_release(sp->runtime_expr);
    sp->runtime_expr = nullptr;
    spat_pick_shortcut(sp);
    CMD *c = cmd_current;
    if (c && c->cond && cmd_kind(c) == SC_EVALUATE) {
        c->flags = static_cast<uint16_t>(c->flags & ~CF_KIND_MASK);
        cmd_optimize_cond(c, 1, c->type == CT_EXPR_CMD);
        c->run_way = 0;  // a short-cut may now decide it: its way is looked at again
    }
}

PAT_SHORTCUT pat_shortcut(SPAT *sp, REGEXP *rx, STR *subject, char *t, char *s, char *end, char *hint,
                          char **start, char **found) {
    long back = rx ? rx->must_back : -1;
    if (hint) {
        if (hint < s || hint > end) err_fatal("panic: hint in do_match");
        *start = back >= 0 ? not_before(hint, back, t) : t;
        return PS_SEARCH;
    }
    STR *c = sp->short_str;
    if (!c) return PS_NONE;
    *start = t;
    if (sp->flags & SPAT_SCAN_FIRST) {
        char *hit;
        if (subject->flags & SF_STUDIED) {
            hit = (study_first && study_first[bm_rare_byte(c)] < 0) ? nullptr : study_find(subject, c);
            // The study search runs from the subject's start; a //g pass
            // goes on from s.
            if (hit && hit < s) hit = bm_find(s, end, c);
        } else {
            hit = bm_find(s, end, c);
        }
        if (!hit) return PS_FAIL;
        if (sp->flags & SPAT_ALL_LITERAL) {
            *found = hit;
            return PS_LITERAL_HIT;
        }
        if (back >= 0) {
            c->num.counter = int32_of(static_cast<long long>(c->num.counter) + 1);
            *start = not_before(hit, back, t);
        }
    } else if (!mg_multiline) {
        uint32_t n = sp->short_len;
        if (static_cast<uint32_t>(end - s) < n || *s != c->buf[0] || memcmp(s, c->buf, n) != 0) return PS_FAIL;
    }
    c->num.counter = int32_of(static_cast<long long>(c->num.counter) - 1);
    if (c->num.counter < 0) {
        str_release(c);
        sp->short_str = nullptr;
    }
    return PS_SEARCH;
}

void pat_settle(REGEXP *rx, char *base, char *end) {
    if (!rx || !rx->start_ptrs[0]) return;
    if (rx->subject_copy && rx->subject_begin == rx->subject_copy) return;
    size_t n = static_cast<size_t>(end - base);
    char *copy = static_cast<char *>(mem_alloc(n + 1));
    memcpy(copy, base, n);
    copy[n] = '\0';
    for (int k = 0; k <= rx->nparens; k++) {
        if (rx->start_ptrs[k]) rx->start_ptrs[k] = copy + (rx->start_ptrs[k] - base);
        if (rx->end_ptrs[k]) rx->end_ptrs[k] = copy + (rx->end_ptrs[k] - base);
    }
    free(rx->subject_copy);
    rx->subject_copy = copy;
    rx->subject_begin = copy;
    rx->subject_end = copy + n;
}

void pat_forget_position(SPAT *sp) { positions().erase(sp); }

int16_t do_match(STR *result, EXPR *e, int context, int16_t *arglast) {
    char *hint = match_hint;
    match_hint = nullptr;
    int16_t base = arglast[0];
    SPAT *sp = e->arg[2].p.spat;
    STR *subject = stack->items[base + 1];
    if (!sp) {
        if (context == G_ARRAY) return base;
        return scalar_result(result, base, true);
    }
    char *s = text_of(subject);
    if (!s) err_fatal("panic: do_match");
    char *end = s + length_of(subject);

    // The usual match, apart from the general path's many branches: a
    // compiled pattern without groups and without a constant short-cut of its
    // own, not //g, a scalar result. It does what the general path does.
    REGEXP *plain = sp->regexp;
    if (!(sp->flags & (SPAT_USED | SPAT_GLOBAL)) && !sp->runtime_expr && !sp->short_str && context != G_ARRAY &&
        plain && plain->nparens == 0 && (plain->pattern_length != 0 || !mg_last_pattern)) {
        char *start = s;
        if (hint) {
            if (hint < s || hint > end) err_fatal("panic: hint in do_match");
            if (plain->must_back >= 0) start = not_before(hint, plain->must_back, s);
        }
        STR *studied = (subject->flags & SF_STUDIED) ? subject : nullptr;
        if (!rx_exec(plain, start, end, s, 0, studied, 0)) {
            plain->start_ptrs[0] = nullptr;
            return scalar_result(result, base, false);
        }
        if (plain->subject_copy && plain->subject_begin == plain->subject_copy) mg_current_pattern = sp;
        mg_last_pattern = sp;
        if (sp->flags & SPAT_ONCE) sp->flags |= SPAT_USED;
        if (mg_current_pattern == sp && exec_match_vars) pat_settle(plain, s, end);
        return scalar_result(result, base, true);
    }
    char *orig = s;
    char *t = s;
    int16_t top = base;

    bool fail = false;
    if (sp->flags & SPAT_USED) fail = true;
    bool global = (sp->flags & SPAT_GLOBAL) != 0;
    int keep_base = context == G_ARRAY || global;
    bool runtime = false;
    // A run-time pattern is compiled afresh on every call; whether its last
    // //g match stands is read from the REGEXP it replaces.
    bool recorded = false;

    if (!fail && sp->runtime_expr) {
        runtime = true;
        STR *v = pat_runtime_value(sp, int16_of(base + 2));
        recorded = sp->regexp && sp->regexp->start_ptrs[0];
        // the evaluation may have changed the subject
        s = orig = t = str_text(subject);
        if (!s) err_fatal("panic: do_match");
        end = s + str_length(subject);
        char *text = str_text(v);
        uint32_t len = str_length(v);
        pat_recompile(sp, text, len);
        if (sp->flags & SPAT_KEEP) pat_keep_once(sp, sp->regexp->pattern_copy, len);
        if (sp->regexp->pattern_length == 0 && mg_last_pattern) {
            if (mg_last_pattern != sp) recorded = mg_last_pattern->regexp && mg_last_pattern->regexp->start_ptrs[0];
            sp = mg_last_pattern;
        }
        global = (sp->flags & SPAT_GLOBAL) != 0;
    } else if (!fail && sp->regexp && sp->regexp->pattern_length == 0 && mg_last_pattern) {
        sp = mg_last_pattern;
    }
    REGEXP *rx = sp->regexp;
    if (!fail && !rx) err_fatal("panic: do_match");
    if (!runtime && rx) recorded = rx->start_ptrs[0] != nullptr;

    // A scalar //g goes on after its last match in this same subject.
    if (!fail && global) {
        auto &map = positions();
        auto it = map.find(sp);
        if (it != map.end() && recorded && it->second.subject == subject &&
            it->second.length == str_length(subject)) {
            t = s = orig + it->second.offset + (it->second.empty ? 1 : 0);
            if (s > end) fail = true;
        }
        if (it != map.end()) map.erase(it);
    }

    bool bump = true;          // a failure by the short-cut counts for it
    bool forced_scalar = false;
    for (bool first = true; !fail; first = false) {
        if (!first) {
            // The next pass of a list-context //g: after the last match.
            char *m_end = rx->end_ptrs[0];
            bool empty = rx->start_ptrs[0] == m_end;
            t = s = m_end + (empty ? 1 : 0);
            if (s > end) {
                fail = true;
                break;
            }
        }
        char *start = t;
        char *found = nullptr;
        PAT_SHORTCUT how = PS_NONE;
        if (!(runtime && first)) how = pat_shortcut(sp, rx, subject, t, s, end, first ? hint : nullptr, &start, &found);
        if (how == PS_FAIL) {
            fail = true;
            break;
        }
        if (how == PS_LITERAL_HIT) {
            STR *c = sp->short_str;
            c->num.counter = int32_of(static_cast<long long>(c->num.counter) + 1);
            mg_last_pattern = sp;
            if (sp->flags & SPAT_ONCE) sp->flags |= SPAT_USED;
            rx->start_ptrs[0] = found;
            rx->end_ptrs[0] = found + str_length(c);
            rx->subject_begin = orig;
            rx->subject_end = end;
            for (int k = 1; k <= rx->nparens; k++) rx->start_ptrs[k] = rx->end_ptrs[k] = nullptr;
            rx->last_paren = 0;
            if (!global) {
                if (exec_match_vars) {
                    pat_settle(rx, orig, end);
                    mg_current_pattern = sp;
                }
                forced_scalar = true;
                break;
            }
            mg_current_pattern = sp;
        } else {
            int pass_keep = keep_base;
            if (rx->nparens == 0 && !global) {
                forced_scalar = true;
                pass_keep = 0;
            }
            STR *studied = (subject->flags & SF_STUDIED) ? subject : nullptr;
            if (!rx_exec(rx, start, end, orig, 0, studied, pass_keep)) {
                fail = true;
                bump = false;
                break;
            }
            if ((rx->subject_copy && rx->subject_begin == rx->subject_copy) || global) mg_current_pattern = sp;
            mg_last_pattern = sp;
            if (sp->flags & SPAT_ONCE) sp->flags |= SPAT_USED;
        }
        if (context != G_ARRAY || forced_scalar) break;
        int n = rx->nparens;
        for (int k = n == 0 ? 0 : 1; k <= n; k++) {
            top = int16_of(top + 1);
            exec_stack_room(top);
            stack->items[top] = temp_text(rx->start_ptrs[k], rx->end_ptrs[k]);
        }
        if (!global) break;
    }

    if (fail) {
        if (rx) rx->start_ptrs[0] = nullptr;
        if (bump && sp->short_str) {
            STR *c = sp->short_str;
            c->num.counter = int32_of(static_cast<long long>(c->num.counter) + 1);
        }
        if (context == G_ARRAY && !forced_scalar) return top;
        if (context == G_ARRAY) {
            stack->items[base + 1] = temp_text(nullptr, nullptr);
            return int16_of(base + 1);
        }
        return scalar_result(result, base, false);
    }
    if (context == G_ARRAY && !forced_scalar) {
        if (rx->nparens > 0 || exec_match_vars) pat_settle(rx, orig, end);
        return top;
    }
    if (context == G_ARRAY) {
        if (mg_current_pattern == sp && (rx->nparens > 0 || exec_match_vars)) pat_settle(rx, orig, end);
        stack->items[base + 1] = temp_text(str_one_text, str_one_text + 1);
        return int16_of(base + 1);
    }

    // Success in scalar context.
    if (global) {
        GPOS g{subject, str_length(subject), static_cast<uint32_t>(rx->end_ptrs[0] - orig),
               rx->start_ptrs[0] == rx->end_ptrs[0]};
        positions()[sp] = g;
    }
    if (mg_current_pattern == sp && (rx->nparens > 0 || exec_match_vars)) pat_settle(rx, orig, end);
    return scalar_result(result, base, true);
}
