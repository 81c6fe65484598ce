// Words: the word reader, the keyword lookup with its side actions,
// barewords and labels, and the two routines that turn named unary
// operators and list operators into tokens.
#include <cstring>
#include <string>

#include "compiler/tree/cmd.h"
#include "compiler/error.h"
#include "compiler/tree/expr.h"
#include "compiler/lex/keyword_table.h"
#include "compiler/lex/toke.h"
#include "exec/run/save.h"
#include "regex/regexp.h"
#include "values/array.h"
#include "platform/chars.h"
#include "values/hash.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/search.h"
#include "values/stab.h"
#include "values/str.h"

namespace {

// Copies the word at s (letters, digits, `_`, `'`) into the token buffer and
// returns the position after it; trailing `'` are given back.
char *read_word(char *s, char *end) {
    size_t n = 0;
    while (s < end && (chr_is_word(*s) || *s == '\'')) {
        // The test keeps one byte of the token buffer free for the terminator.
        if (n + 1 >= LEX_TOKEN_BUF_SIZE) err_fatal("Identifier too long");
        lex_tokenbuf[n++] = *s++;
    }
    while (n && lex_tokenbuf[n - 1] == '\'') {
        n--;
        s--;
    }
    lex_tokenbuf[n] = '\0';
    return s;
}

// Only prefixes are compared, so `printf` is matched through `print`.
bool starts_print_or_sort(char *p) {
    return strncmp(p, "print", 5) == 0 || strncmp(p, "sort", 4) == 0;
}

// Settles by context what an unreserved word is and what may follow it. At a statement start,
// `name:` is a label. Otherwise an operator is expected next, unless the token before was print or
// sort: then the word can be a handle or routine name and a term follows, as in `print STDERR $x`.
int bareword(char *s) {
    // The text is duplicated because the next word read overwrites lex_tokenbuf.
    lex_value.text = text_dup(lex_tokenbuf);
    lex_lower_start_line();
    if (lex_expect == EXPECT_STATEMENT) {
        s = lex_skip_space(s);
        if (s < lex_buf_end && *s == ':') {
            lex_pos = s + 1;
            lex_expect = EXPECT_TERM;
            return TK_LABEL;
        }
        lex_expect = EXPECT_OPERATOR;
        lex_pos = s;
        return TK_BAREWORD;
    }
    lex_expect = EXPECT_OPERATOR;
    if (lex_prev_token_start && lex_prev_token_start < lex_call_start) {
        while (lex_prev_token_start < lex_buf_end && chr_is_space(*lex_prev_token_start))
            lex_prev_token_start++;
        if (starts_print_or_sort(lex_prev_token_start)) lex_expect = EXPECT_TERM;
    }
    lex_pos = s;
    return TK_BAREWORD;
}

EXPR *literal_item(STR *value) {
    EXPR *item = expr_alloc(1);
    item->opcode = O_ITEM;
    item->arg[1].kind = A_LITERAL;
    item->arg[1].p.str = value;
    return item;
}

// Writes a backslash before a name that follows (after blanks), so that the
// next call reads it as a bareword; returns where the scan goes on.
char *protect_name(char *s) {
    char *p = lex_skip_space(s);
    // The backslash overwrites the last blank, so there must be one. For `do foo` the scan resumes
    // at `\foo`; with no blank before the name, nothing is written and s comes back unchanged.
    if (p > s && p < lex_buf_end && (chr_is_alpha(*p) || *p == '_')) {
        p[-1] = '\\';
        return p - 1;
    }
    return s;
}

int sub_keyword(char *s) {
    // The fill level has to be taken before the two saves below, so that it marks the stack as it
    // was before this sub; -1 stands for no stack yet.
    lex_value.ival = savestack ? savestack->fill : -1;
    save_long(&lex_sub_line);
    if (!lex_sub_name) {
        lex_sub_name = str_alloc(0);
        str_set_text(lex_sub_name, "main");
    }
    save_scalar(lex_sub_name);
    lex_sub_line = cmd_current->line;
    char *p = lex_skip_space(s);
    if (p < lex_buf_end && (chr_is_alpha(*p) || *p == '_' || *p == '\'')) {
        char *e = p;
        while (e < lex_buf_end && (chr_is_word(*e) || *e == '\'')) e++;
        while (e > p + 1 && e[-1] == '\'') e--;
        // The name is stored with its package in front: `sub foo` in package main gives
        // `main'foo`.
        const char *pkg = sym_current_package && sym_current_package->pkg_name ? sym_current_package->pkg_name : "main";
        std::string name = std::string(pkg) + "'" + std::string(p, e);
        str_set_counted(lex_sub_name, name.data(), static_cast<uint32_t>(name.size()));
        // The same backslash marking as in protect_name, so a sub may be named like a keyword
        // without the next call reading it as one.
        if (p > s) {
            p[-1] = '\\';
            s = p - 1;
        }
    } else {
        str_set_text(lex_sub_name, "?");
    }
    lex_expect = EXPECT_TERM;
    lex_pos = s;
    return TK_SUB;
}

int sort_keyword(char *s) {
    lex_check_filehandle_comma(s, "sort", "subroutine name");
    char *p = lex_skip_space(s);
    if (p < lex_buf_end && (*p == ';' || *p == ')')) err_fatal("sort is now a reserved word");
    if (p < lex_buf_end && (chr_is_alpha(*p) || *p == '_')) {
        char *e = p;
        while (e < lex_buf_end && chr_is_word(*e)) e++;
        std::string w(p, e);
        // These words keep their keyword meaning after sort, as in `sort keys %h`. Another word
        // followed by a blank, as in `sort by_num @x`, is taken as the comparison routine and
        // marked with a backslash; one followed directly by `(` is left alone.
        static const char *const keep[] = {"keys", "values", "split", "grep", "readdir", "unpack", "do", "eval"};
        bool listed = false;
        for (const char *k : keep) listed = listed || w == k;
        if (!listed && (e >= lex_buf_end || chr_is_space(*e)) && p > s) p[-1] = '\\';
    }
    return lex_list_op(O_SORT, s);
}

}  // namespace

// The parenthesis is only looked at, not consumed: it selects the token, while lex_pos stays right
// after the keyword. lex_last_unary remembers where the operator began.
int lex_unary_op(uint16_t opcode, char *s) {
    lex_value.ival = static_cast<int16_t>(opcode);
    lex_expect = EXPECT_TERM;
    lex_pos = s;
    lex_last_unary = lex_token_start;
    char *p = lex_skip_space(s);
    return p < lex_buf_end && *p == '(' ? TK_FN_ONEARG : TK_UNARY_NAMED;
}

// With a parenthesis after the operator, this takes two calls. The first returns `(` and sends the
// scan back to the keyword; the second finds the parenthesis marked, no longer equal to `(`, and
// returns TK_LIST_OP. The parser thus gets `(`, the operator, then the marked parenthesis.
int lex_list_op(uint16_t opcode, char *s) {
    lex_lower_start_line();
    if (!(s < lex_buf_end && *s == '(')) s = lex_skip_space(s);
    if (s < lex_buf_end && *s == '(') {
        *s = static_cast<char>(0x80 | '(');
        lex_pos = lex_token_start;
        return '(';
    }
    lex_value.ival = static_cast<int16_t>(opcode);
    lex_expect = EXPECT_TERM;
    lex_pos = s;
    return TK_LIST_OP;
}

void lex_check_filehandle_comma(char *s, const char *keyword, const char *what) {
    // Only one blank followed by `(` can warn. The mark set by lex_list_op makes this test fail on
    // the second reading, so the warning is not repeated.
    if (lex_opt_w && s + 1 < lex_buf_end && s[0] == ' ' && s[1] == '(') {
        char *close = static_cast<char *>(memchr(s + 2, ')', static_cast<size_t>(lex_buf_end - (s + 2))));
        bool warn = true;
        // The first `)` is used, without counting nested ones. If `;`, `|` or `}` follows it, the
        // parentheses enclose the whole argument list and no warning is due.
        if (close) {
            char *after = lex_skip_space(close + 1);
            warn = !(after < lex_buf_end && (*after == ';' || *after == '|' || *after == '}'));
        }
        if (warn) err_warn("%s (...) interpreted as function", keyword);
    }
    char *p = lex_skip_space(s);
    if (p < lex_buf_end && *p == '(') p = lex_skip_space(p + 1);
    if (!(p < lex_buf_end && (chr_is_alpha(*p) || *p == '_'))) return;
    char *w = p;
    while (p < lex_buf_end && chr_is_word(*p)) p++;
    p = lex_skip_space(p);
    if (p < lex_buf_end && *p == ',') {
        std::string word(w, p);
        // These words yield a value without arguments, so a comma may follow them. This is a
        // substring test: `time` passes because it is part of `times`.
        if (!strstr("tell eof times getlogin wait length shift umask getppid cos exp int log rand sin sqrt ord wantarray",
                    word.c_str()))
            err_fatal("No comma allowed after %s", what);
    }
}

// Tells whether the word at s would be read as a keyword, without moving the scan or touching
// lex_tokenbuf. *after is set in both outcomes.
bool lex_peek_keyword(char *s, char *end, char **after) {
    if ((*s == 'm' || *s == 's' || *s == 'y') && s + 1 < end && s[1] == '\'') {
        *after = s + 1;
        return true;
    }
    char *e = s;
    while (e < end && (chr_is_word(*e) || *e == '\'')) e++;
    while (e > s + 1 && e[-1] == '\'') e--;
    *after = e;
    std::string w(s, e);
    return kw_find(w.c_str()) || w == "__LINE__" || w == "__FILE__" || w == "__END__";
}

int lex_word(char *s, bool no_lookup) {
    // Kept because the readers differ in where they begin: lex_read_term and scanpat start at the
    // keyword itself, while the substitution and translation readers start after it.
    char *const start = s;
    if (!no_lookup) {
        char c = *s;
        // Must come before read_word, which accepts `'` as part of a name and would swallow the
        // opening delimiter of `s'a'b'`.
        if ((c == 'm' || c == 's' || c == 'y') && s + 1 < lex_buf_end && s[1] == '\'') {
            if (c == 'm') return lex_scanned(scanpat(s), TK_MATCH);
            if (c == 's') return lex_scanned(lex_read_substitution(s + 1), TK_SUBSTITUTE);
            return lex_scanned(lex_read_translation(s + 1), TK_TRANSLATE);
        }
        // In `$a x3` only the `x` is taken here; read_word would return `x3` as one word.
        if (c == 'x' && s + 1 < lex_buf_end && chr_is_digit(s[1]) && lex_expect == EXPECT_OPERATOR) {
            lex_value.ival = O_REPEAT;
            lex_expect = EXPECT_TERM;
            lex_pos = s + 1;
            return TK_MULTIPLICATIVE;
        }
    }
    s = read_word(s, lex_buf_end);
    const char *w = lex_tokenbuf;
    // These names are tested even when no_lookup is set, which only turns off the keyword table
    // and the checks above.
    if (w[0] == '_' && w[1] == '_') {
        if (strcmp(w, "__LINE__") == 0) {
            char num[16];
            snprintf(num, sizeof num, "%ld", static_cast<long>(cmd_current->line));
            lex_value.expr = literal_item(str_from_text(num, static_cast<uint32_t>(strlen(num))));
            return lex_term_token(s, TK_TERM);
        }
        if (strcmp(w, "__FILE__") == 0) {
            STR *name = cmd_current->file ? stab_scalar(cmd_current->file) : nullptr;
            // The item gets a copy, so it does not share the STR that belongs to the file's
            // symbol.
            STR *copy = name ? str_duplicate(name) : str_from_text("", 0);
            lex_value.expr = literal_item(copy);
            return lex_term_token(s, TK_TERM);
        }
        if (strcmp(w, "__END__") == 0) {
            lex_pos = s;
            return lex_end_marker();
        }
    }
    const KEYWORD *k = no_lookup ? nullptr : kw_find(w);
    if (!k) return bareword(s);
    switch (k->action) {
    case KA_PLAIN:
    case KA_STUDY:
    case KA_VEC:
        if (k->action == KA_STUDY) lex_study_count = static_cast<uint8_t>(lex_study_count + 1);
        if (k->action == KA_VEC) lex_vec_used = true;
        // KV_NONE leaves lex_value as it was, for tokens that carry no value.
        if (k->value != KV_NONE) lex_value.ival = static_cast<int16_t>(k->value);
        if (k->lowers_start) lex_lower_start_line();
        lex_expect = k->expect;
        lex_pos = s;
        return k->token;
    case KA_LINE:
        lex_value.ival = static_cast<int16_t>(cmd_current->line);
        lex_expect = EXPECT_TERM;
        lex_pos = s;
        return k->token;
    case KA_UNARY:
        return lex_unary_op(k->value, s);
    case KA_EVAL:
        lex_runtime_compile = 1;
        return lex_unary_op(k->value, s);
    case KA_CHDIR:
        sym_lookup("ENV", 1);
        return lex_unary_op(k->value, s);
    case KA_LIST:
        return lex_list_op(k->value, s);
    case KA_EXEC:
        lex_exec_hook();
        return lex_list_op(k->value, s);
    case KA_PRINT:
        lex_check_filehandle_comma(s, k->word, "filehandle");
        return lex_list_op(k->value, s);
    case KA_SORT:
        return sort_keyword(s);
    case KA_DO:
        lex_expect = EXPECT_TERM;
        lex_pos = protect_name(s);
        return TK_DO;
    case KA_FORMAT:
        lex_format_pending = true;
        // A format's values are compiled by `write` on first use, so a format sets the same flag
        // as eval.
        lex_runtime_compile = 1;
        lex_expect = EXPECT_TERM;
        lex_pos = protect_name(s);
        return TK_FORMAT;
    case KA_FOR:
        lex_value.ival = static_cast<int16_t>(cmd_current->line);
        s = lex_skip_space(s);
        // A letter here means the loop variable lacks its `$`; `$i` and `(` pass.
        if (s < lex_buf_end && chr_is_alpha(*s)) err_fatal("Missing $ on loop variable");
        lex_expect = EXPECT_TERM;
        lex_pos = s;
        return TK_FOR;
    case KA_SUB:
        return sub_keyword(s);
    case KA_X:
        // `x` repeats only where an operator can stand; elsewhere it is an ordinary word, after a
        // possible warning.
        if (lex_expect == EXPECT_OPERATOR) {
            lex_value.ival = O_REPEAT;
            lex_expect = EXPECT_TERM;
            lex_pos = s;
            return TK_MULTIPLICATIVE;
        }
        lex_warn_ambiguous();
        return bareword(s);
    case KA_WANTARRAY: {
        EXPR *item = expr_alloc(1);
        item->opcode = O_ITEM;
        item->arg[1].kind = A_WANTARRAY;
        lex_value.expr = item;
        return lex_term_token(s, TK_TERM);
    }
    case KA_QUOTE:
        return lex_scanned(lex_read_term(start, TERM_PLAIN), TK_TERM);
    case KA_MATCH:
        return lex_scanned(scanpat(start), TK_MATCH);
    case KA_SUBST:
        return lex_scanned(lex_read_substitution(s), TK_SUBSTITUTE);
    case KA_TRANS:
        return lex_scanned(lex_read_translation(s), TK_TRANSLATE);
    }
    // Reached only by an action without a case above; err_fatal must not return, as there is no
    // value to give back.
    err_fatal("panic: lex_word");
}
