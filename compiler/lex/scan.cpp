// Pattern, substitution and translation scanners. A pattern that names
// variables stays text and is compiled each time it runs; any other is
// compiled now and given a short-cut string (a literal every match begins
// with or contains) so that most subjects are rejected without running the
// matcher.
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/error.h"
#include "compiler/tree/expr.h"
#include "compiler/tree/spat.h"
#include "compiler/lex/toke.h"
#include "regex/regexp.h"
#include "platform/chars.h"
#include "values/hash.h"
#include "values/mem.h"
#include "values/messages.h"
#include "values/search.h"
#include "values/stab.h"
#include "values/str.h"

namespace {

// How many more times a pattern's literal short-cut may fail to decide
// than it decides before it stops being tried.
constexpr int32_t kLiteralTries = 100;

// Both scanpat and lex_read_substitution hand this set to str_append_until, so a match pattern and
// a substitution pattern are cut from the source by the same rules; a change here affects both.
const char pattern_keep[] = "\\.^$@dDwWsSbB+*?|()-nrtfeaxc0123456789[{]}";

// The node goes on the head of the current package's pattern list before its text has been read.
// After a scan error it therefore stays listed, possibly with neither regexp nor runtime_expr, and
// a walker of the list must allow for that.
SPAT *new_spat() {
    SPAT *sp = static_cast<SPAT *>(mem_calloc(1, sizeof(SPAT)));
    if (sym_current_package) {
        sp->next = sym_current_package->patterns;
        sym_current_package->patterns = sp;
    }
    return sp;
}

// For an `@` in a pattern only these four names are created by runtime_pattern. Another `@name`
// still makes the pattern a run-time one, but no symbol is entered for it.
bool is_forced_array(const char *name) {
    return !strcmp(name, "ARGV") || !strcmp(name, "ENV") || !strcmp(name, "SIG") || !strcmp(name, "INC");
}

// A `$` followed by anything but NUL, `|` and `)`, or any `@`, makes the
// pattern a run-time one; its variables are made now.
bool runtime_pattern(STR *text) {
    char *t = text->buf;
    char *end = t + text->length;
    bool runtime = false;
    char name[LEX_TOKEN_BUF_SIZE];
    for (char *p = t; p < end; p++) {
        if (*p == '\\') {
            // Together with the loop's own step this passes over the escaped character too, so
            // `\$x` and `\@x` name no variable.
            p++;
            continue;
        }
        // A `$` at the end of the text or before `|` or `)` is the end-of-line anchor. In `a$|b$`
        // the first is followed by `|` and the second is last, so the pattern can be compiled at
        // once.
        bool dollar = *p == '$' && p + 1 < end && p[1] != '|' && p[1] != ')';
        if (!dollar && *p != '@') continue;
        runtime = true;
        char *after = lex_read_identifier(p, end, name);
        if (dollar || is_forced_array(name)) sym_lookup(name, 1);
        // The loop adds one again, so the scan goes on exactly behind the name.
        p = after - 1;
    }
    return runtime;
}

EXPR *default_target() { return expr_new_item(A_STAB, sym_lookup("_", 1)); }

// Wraps a copy of the pattern text as a double-quoted item, to be interpolated when the match
// runs. The copy lets the callers release their own text whether or not the pattern is a run-time
// one.
EXPR *runtime_item(STR *text) {
    EXPR *item = expr_alloc(1);
    item->opcode = O_ITEM;
    item->arg[1].kind = A_DOUBLEQUOTE;
    item->arg[1].p.str = str_duplicate(text);
    return item;
}

// Besides marking this pattern it raises lex_fold_used, a flag for the whole lexer that nothing
// here lowers.
void set_fold(SPAT *sp) {
    sp->flags |= SPAT_FOLD;
    lex_fold_used = true;
}

// Takes the STR out of the ITEM lex_read_term built and frees the ITEM.
STR *take_item_text(EXPR *item) {
    STR *s = item->arg[1].p.str;
    // Cleared before the node is freed, so the node no longer reaches the string; from here the
    // caller owns it and has to release it.
    item->arg[1].p.str = nullptr;
    expr_free_node(item);
    return s;
}

}  // namespace

// Walks the text as long as each character must appear as written and keeps that run as the
// short-cut. For `^ab\.c*` the `^` is taken off, `\.` becomes a plain `.`, and the walk stops at
// `c` because a `*` follows it. That leaves `ab.` with short_len 3 and no SPAT_SCAN_FIRST.
void spat_literal_prefix(SPAT *sp, const char *text, uint32_t length) {
    // With alternatives no single beginning is common to all matches. The test is coarse: an
    // escaped `\|` gives up as well.
    if (memchr(text, '|', length)) return;
    bool anchored = length && text[0] == '^';
    std::string body(text + (anchored ? 1 : 0), length - (anchored ? 1 : 0));
    bool shortened = false;
    size_t i = 0;
    while (i < body.size()) {
        char c = body[i];
        char next = i + 1 < body.size() ? body[i + 1] : '\0';
        // strchr also finds the terminating NUL, so the test on c keeps a NUL byte in the pattern
        // an ordinary literal.
        if (strchr("$()+.[^|", c) && c) break;
        // A brace starts a repeat count only before a digit; any other `{` is literal.
        if (c == '{' && chr_is_digit(next)) break;
        if (c == '\\') {
            // These escapes stand for classes, positions, back references, coded characters or
            // case changes, not for one plain character, so the literal run ends in front of them.
            if (!next || strchr("wWbB0123456789sSdDlLuUExc", next)) break;
            // The table is pairs of letter and character: `\n` gives a newline, while an escape
            // not listed, such as `\/`, gives the character itself.
            static const char named[] = "a\007e\033f\fn\nr\rt\t";
            char v = next;
            for (const char *p = named; *p; p += 2)
                if (*p == next) v = p[1];
            body.erase(i, 1);
            body[i] = v;
            shortened = true;
            // The erase moved the rest one place down, so the look-ahead has to be read again
            // before the repeat test below.
            next = i + 1 < body.size() ? body[i + 1] : '\0';
        }
        char after2 = i + 2 < body.size() ? body[i + 2] : '\0';
        // A character that may occur zero times is not in every match, so `ab*c` yields only `a`.
        // A `+` needs no test here: in `ab+` the `b` is kept and the walk ends on the `+`.
        if (next == '*' || next == '?' || (next == '{' && after2 == '0')) break;
        i++;
    }
    if (i == 0) return;
    // The short-cut string's length must fit the 16-bit field; patterns are
    // below 64 KB, so it always does.
    sp->short_str = str_from_text(body.data(), static_cast<uint32_t>(i));
    sp->short_str->num.counter = kLiteralTries;
    sp->short_len = static_cast<uint16_t>(i);
    // A pattern with a folded escape is never marked as all literal, even when the walk reached
    // its end.
    if (i == body.size() && !shortened) sp->flags |= SPAT_ALL_LITERAL;
    // An unanchored literal may lie anywhere in the subject and must be searched for; without the
    // flag it belongs at the start.
    if (!anchored) sp->flags |= SPAT_SCAN_FIRST;
}

// Weighs the prefix from spat_literal_prefix against two strings the compiled program offers: one
// that matches start with and one they must contain. The strings have different owners, so each
// path either copies, moves or releases. A null regexp leaves the pattern unchanged.
void spat_pick_shortcut(SPAT *sp) {
    REGEXP *r = sp->regexp;
    if (!r) return;
    STR *start = rx_start_string(r);
    STR **must = rx_must_string(r);
    bool anchored = rx_anchored(r);
    if (!sp->short_str && start && (!*must || anchored)) {
        // Folded patterns carry no short-cut without SPAT_SCAN_FIRST; both scanners drop their
        // anchored prefix under `i`, and this keeps the rule for the start string.
        if (anchored && (sp->flags & SPAT_FOLD)) return;
        // The start string stays with the regexp, hence a copy, unlike the must string below,
        // which is moved.
        sp->short_str = str_duplicate(start);
        if (!anchored) sp->flags |= SPAT_SCAN_FIRST;
        return;
    }
    if (!*must) return;
    if (sp->short_str && str_equal(sp->short_str, *must)) {
        // When both strings are equal one is redundant. A searched prefix is dropped in favour of
        // the regexp's string, which is taken over further down; an anchored prefix is the sharper
        // test, so it stays and the regexp's string goes.
        if (sp->flags & SPAT_SCAN_FIRST) {
            str_release(sp->short_str);
            sp->short_str = nullptr;
        } else {
            str_release(*must);
            *must = nullptr;
            return;
        }
    }
    // An anchored prefix is kept whatever its length, a searched one only if it is at least as
    // long as the must string: `ab` gives way to `xyz`, but `abc` does not.
    if (sp->short_str && (!(sp->flags & SPAT_SCAN_FIRST) || str_length(sp->short_str) >= str_length(*must)))
        return;
    if (sp->short_str) str_release(sp->short_str);
    // Ownership moves to the pattern; the regexp's slot is cleared so that the string has one
    // owner.
    sp->short_str = *must;
    *must = nullptr;
    sp->flags |= SPAT_SCAN_FIRST;
}

// Expects s on `/`, `?` or the `m` of `m` plus delimiter, and returns the position behind the
// flags. On an error lex_value.expr stays null, which lex_scanned turns into TK_ERROR.
char *scanpat(char *s) {
    lex_value.expr = nullptr;
    STR *text = str_alloc(0);
    str_set_counted(text, "", 0);
    SPAT *sp = new_spat();
    char delim;
    if (*s == '/' || *s == '?') {
        delim = *s++;
        if (delim == '?') sp->flags |= SPAT_ONCE;
    } else if (*s == 'm') {
        s++;
        if (s >= lex_buf_end) {
            str_release(text);
            parse_report_error("Search pattern not terminated");
            return s;
        }
        delim = *s++;
    } else {
        err_fatal("panic: scanpat");
    }
    char *p = str_append_until(text, s, lex_buf_end, delim, pattern_keep);
    if (!p || p >= lex_buf_end) {
        str_release(text);
        parse_report_error("Search pattern not terminated");
        return lex_buf_end;
    }
    s = p + 1;
    for (; s < lex_buf_end; s++) {
        if (*s == 'i') set_fold(sp);
        else if (*s == 'o') sp->flags |= SPAT_KEEP;
        else if (*s == 'g') sp->flags |= SPAT_GLOBAL;
        else break;
    }
    bool fold = sp->flags & SPAT_FOLD;
    // With `'` as the delimiter no variables are looked for, and each `$` is left to the regexp
    // compiler.
    if (delim != '\'' && runtime_pattern(text)) {
        sp->runtime_expr = runtime_item(text);
    } else {
        // Taken before the prefix is looked for, so that a folded pattern can drop the short-cut,
        // its length and its flags in one assignment.
        SPAT saved = *sp;
        spat_literal_prefix(sp, text->buf, text->length);
        // For a pattern like `/abc/` the short-cut is already the whole pattern, so there is
        // nothing better for spat_pick_shortcut to find and it is not called.
        if ((sp->flags & SPAT_ALL_LITERAL) && (sp->flags & SPAT_SCAN_FIRST)) {
            bm_build(sp->short_str, fold);
            sp->regexp = rx_compile(text->buf, text->buf + text->length, fold);
        } else {
            if (fold) {
                if (sp->short_str) str_release(sp->short_str);
                *sp = saved;
            }
            if (sp->short_str) bm_build(sp->short_str, fold);
            sp->regexp = rx_compile(text->buf, text->buf + text->length, fold);
            spat_pick_shortcut(sp);
        }
    }
    str_release(text);
    lex_value.expr = expr_new_match(O_MATCH, default_target(), sp);
    return s;
}

// Reads pattern, replacement and flags with s on the opening delimiter. The flags come last but
// affect the pattern, so building the search table and compiling wait until they are known.
char *lex_read_substitution(char *s) {
    lex_value.expr = nullptr;
    char open = *s;
    char close = open == '(' ? ')' : open == '[' ? ']' : open == '{' ? '}' : open == '<' ? '>' : open;
    STR *text = str_alloc(0);
    str_set_counted(text, "", 0);
    SPAT *sp = new_spat();
    char *p = s < lex_buf_end ? str_append_until(text, s + 1, lex_buf_end, close, pattern_keep) : nullptr;
    if (!p || p >= lex_buf_end) {
        str_release(text);
        parse_report_error("Substitution pattern not terminated");
        return lex_buf_end;
    }
    bool runtime = runtime_pattern(text);
    if (runtime) sp->runtime_expr = runtime_item(text);
    else spat_literal_prefix(sp, text->buf, text->length);
    // A bracketed pattern is followed by a replacement with its own opening delimiter, so `{a}{b}`
    // goes on at the second `{`. In `/a/b/` the middle slash closes the pattern and also opens the
    // replacement, so s stays on it.
    s = close != open ? p + 1 : p;
    if (s >= lex_buf_end) {
        str_release(text);
        parse_report_error("Substitution replacement not terminated");
        return s;
    }
    s = lex_read_term(s, TERM_SECOND_PART);
    EXPR *repl = lex_value.expr;
    if (!repl) {
        str_release(text);
        parse_report_error("Substitution replacement not terminated");
        return s;
    }
    uint16_t kind = repl->arg[1].kind;
    if (kind == A_LITERAL) {
        sp->flags |= SPAT_CONST_REPL;
    } else if (kind == A_DOUBLEQUOTE) {
        STR *r = repl->arg[1].p.str;
        // A replacement is constant unless it reads something the match sets: `x$1` and `${1}` do,
        // `$name` does not.
        bool refers = false;
        for (uint32_t i = 0; i + 1 < r->length; i++) {
            if (r->buf[i] != '$') continue;
            char n = r->buf[i + 1];
            if (strchr("`'&+0123456789", n) && n) refers = true;
            if (n == '{' && i + 2 < r->length && chr_is_digit(r->buf[i + 2])) refers = true;
        }
        if (!refers) sp->flags |= SPAT_CONST_REPL;
    }
    for (;;) {
        if (s >= lex_buf_end) break;
        if (*s == 'e') {
            // The text is program source for O_EVAL, so it must reach it without interpolation.
            // With a second `e` repl is already an O_EVAL node, which is left alone and wrapped
            // once more.
            if ((repl->opcode == O_ITEM) && (repl->arg[1].kind & A_KIND_MASK) == A_DOUBLEQUOTE)
                repl->arg[1].kind = A_LITERAL;
            repl = expr_new_op(O_EVAL, 2, repl, nullptr, nullptr);
            // Evaluated code can give another result for each match.
            sp->flags &= static_cast<uint16_t>(~SPAT_CONST_REPL);
        } else if (*s == 'g') {
            sp->flags |= SPAT_GLOBAL;
        } else if (*s == 'i') {
            set_fold(sp);
            // An anchored prefix is dropped under `i`; a searched one survives, since bm_build
            // below is told to fold.
            if (!(sp->flags & SPAT_SCAN_FIRST) && sp->short_str) {
                str_release(sp->short_str);
                sp->short_str = nullptr;
                sp->short_len = 0;
            }
        } else if (*s == 'o') {
            sp->flags |= SPAT_KEEP;
        } else {
            break;
        }
        s++;
    }
    sp->replacement = repl;
    bool fold = sp->flags & SPAT_FOLD;
    if (sp->short_str && (sp->flags & SPAT_SCAN_FIRST)) bm_build(sp->short_str, fold);
    if (!runtime) {
        sp->regexp = rx_compile(text->buf, text->buf + text->length, fold);
        spat_pick_shortcut(sp);
    }
    lex_value.expr = expr_new_match(O_SUBST, default_target(), sp);
    str_release(text);
    return s;
}

// Builds a table of 256 entries, one for each byte value, holding the replacement byte, TR_KEEP or
// TR_DELETE. The node goes into lex_value only at the end, so each error return leaves the value
// null.
char *lex_read_translation(char *s) {
    lex_value.expr = nullptr;
    EXPR *node = expr_to_lvalue(expr_new_op(O_TRANS, 2, default_target(), nullptr, nullptr));
    int16_t *table = static_cast<int16_t *>(mem_calloc(256, sizeof(int16_t)));
    node->arg[2].kind = A_NULL;
    node->arg[2].p.table = table;
    char open = *s;
    if (s >= lex_buf_end) {
        parse_report_error("Translation pattern not terminated");
        return s;
    }
    s = lex_read_term(s, TERM_LIST);
    if (!lex_value.expr) {
        parse_report_error("Translation pattern not terminated");
        return s;
    }
    STR *t = take_item_text(lex_value.expr);
    // If both parts share a delimiter, the first read has consumed the middle one. Stepping back
    // lets the second read find its opening; with brackets the character before s is the closing
    // one and s stays.
    if (s[-1] == open) s--;
    if (s >= lex_buf_end) {
        str_release(t);
        // take_item_text has freed the node this still points at.
        lex_value.expr = nullptr;
        parse_report_error("Translation replacement not terminated");
        return s;
    }
    s = lex_read_term(s, TERM_LIST | TERM_SECOND_PART);
    if (!lex_value.expr) {
        str_release(t);
        parse_report_error("Translation replacement not terminated");
        return s;
    }
    STR *r = take_item_text(lex_value.expr);
    bool complement = false, del = false, squeeze = false;
    for (; s < lex_buf_end; s++) {
        if (*s == 'c') complement = true;
        else if (*s == 'd') del = true;
        else if (*s == 's') squeeze = true;
        else break;
    }
    node->arg[2].number = static_cast<int16_t>((del ? TR_DELETE_OPT : 0) | (squeeze ? TR_SQUEEZE : 0));

    // Unsigned bytes are needed because they index the table; a byte above 127 must not become
    // negative.
    const unsigned char *tb = reinterpret_cast<const unsigned char *>(t->buf ? t->buf : "");
    const unsigned char *rb = reinterpret_cast<const unsigned char *>(r->buf ? r->buf : "");
    int tl = t->length, rl = r->length;
    if (complement) {
        for (int i = 0; i < 256; i++) table[i] = 0;
        // Marks the listed bytes, so the entries still 0 are the complement. This needs TR_KEEP to
        // differ from 0.
        for (int i = 0; i < tl; i++) table[tb[i]] = TR_KEEP;
        int j = 0;
        for (int i = 0; i < 256; i++) {
            if (table[i] != 0) continue;
            // Unlisted bytes take replacements in byte order. With `b` listed and `xy` as
            // replacement, byte 0 becomes `x`, byte 1 and all later ones `y`, and `b` is kept. An
            // empty replacement without `d` maps each to itself.
            if (j < rl) table[i] = rb[j++];
            else if (del) table[i] = TR_DELETE;
            else table[i] = static_cast<int16_t>(rl > 0 ? rb[rl - 1] : i);
        }
    } else {
        // An empty replacement without `d` maps the listed bytes to themselves. It also ensures
        // that rl is not 0 where rl - 1 is used below.
        if (rl == 0 && !del) {
            rb = tb;
            rl = tl;
        }
        for (int i = 0; i < 256; i++) table[i] = TR_KEEP;
        for (int i = 0; i < tl; i++) {
            int j = i;
            if (j >= rl) {
                if (del) {
                    if (table[tb[i]] == TR_KEEP) table[tb[i]] = TR_DELETE;
                    continue;
                }
                // A short replacement repeats its last character: `abc` to `xy` gives a to x, b to
                // y and c to y.
                j = rl - 1;
            }
            // The first mention of a byte wins: `aab` to `xyz` maps a to x and b to z, and the y
            // is passed over.
            if (table[tb[i]] == TR_KEEP) table[tb[i]] = rb[j];
        }
    }
    // Released only now because rb may point into this string.
    str_release(t);
    str_release(r);
    lex_value.expr = node;
    return s;
}
