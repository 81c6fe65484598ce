// The tokenizer's main loop: punctuation and operators by the expectation,
// variables, numbers, comments and line counting. Words go to keywords.cpp,
// quotes to quote.cpp, patterns to scan.cpp, the start and end of the script
// and of each record to source.cpp.
//
// Invariant: every position (lex_pos, the token starts, lex_buf_end) points
// into lex_linestr's buffer; whoever replaces the buffer resets them.
#include <algorithm>
#include "compiler/lex/toke.h"

#include <cstring>
#include <string>

#include "compiler/tree/cmd.h"
#include "compiler/error.h"
#include "compiler/tree/expr.h"
#include "platform/platform.h"
#include "regex/regexp.h"
#include "platform/chars.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/stab.h"
#include "values/str.h"

// Carries what belongs to the token just returned; the token decides whether ival, stab, expr or
// fmt is meant. A scanner that fails leaves expr null.
TOKEN_VALUE lex_value;
STR *lex_linestr;
// Null while a string is compiled and once the script has ended; a NUL byte then means the end of
// the input, not a request for another record.
FILE *lex_stream;
char *lex_pos;
char *lex_token_start;
char *lex_prev_token_start;
char *lex_buf_end;
char lex_tokenbuf[LEX_TOKEN_BUF_SIZE];
// Settles characters with two readings: `/` starts a pattern unless an operator is expected, in
// which case it divides. Each token sets it for the next one or deliberately leaves it.
int16_t lex_expect = EXPECT_TERM;
char *lex_call_start;
// The lowest line met since the last reset to NO_START_LINE, so a statement spread over several
// lines keeps its first.
uint16_t statement_start_line = NO_START_LINE;
// Start of the latest token that may be a unary operator. It points into the line buffer, so it is
// cleared before another record is read.
char *lex_last_unary;
// Set by lex_read_identifier to the place where the inside of `${...}` stops being a plain name,
// null if it is one.
char *lex_brace_expr;
bool lex_preamble_pending = true;
bool lex_format_pending;

uint8_t lex_runtime_compile;
uint8_t lex_study_count;
bool lex_vec_used;
bool lex_fold_used;
STR *lex_sub_name;
int32_t lex_sub_line;

bool lex_opt_n, lex_opt_p, lex_opt_l, lex_opt_a, lex_opt_d, lex_opt_P, lex_opt_x, lex_opt_w;
bool lex_script_is_stdin;
char *lex_origfilename;
int lex_origargc;
char **lex_origargv;

uint16_t lex_string_first_line;
uint16_t lex_string_close_line;
char lex_string_open_delim;
char lex_string_close_delim;

void lex_set_buf_end() { lex_buf_end = lex_linestr->buf + lex_linestr->length; }

// A null stream means that linestr is the whole input. The main loop reads a character at once, so
// a string without a buffer is given an empty one.
void lex_start(STR *linestr, FILE *stream) {
    lex_linestr = linestr;
    lex_stream = stream;
    if (!linestr->buf) str_set_text(linestr, "");
    lex_pos = lex_token_start = lex_prev_token_start = linestr->buf;
    lex_set_buf_end();
    lex_last_unary = nullptr;
}

// Stays within the current buffer; it neither reads a new record nor counts lines.
char *lex_skip_space(char *s) {
    while (s < lex_buf_end && chr_is_space(*s)) s++;
    return s;
}

// Collects up to 512 bytes at a time, so a line can have any length. False means that the stream
// ended before a single byte; a last line without a newline still returns true.
bool lex_read_script_line(STR *dst, FILE *stream, bool append) {
    // Script source is split at "\n" whatever the record separator is.
    char chunk[512];
    size_t n = 0;
    bool got = false;
    if (!append) str_set_counted(dst, "", 0);
    for (;;) {
        int c = fgetc(stream);
        if (c == EOF) break;
        got = true;
        chunk[n++] = static_cast<char>(c);
        if (n == sizeof chunk || c == '\n') {
            str_append_counted(dst, chunk, static_cast<uint32_t>(n));
            n = 0;
            if (c == '\n') break;
        }
    }
    if (n) str_append_counted(dst, chunk, static_cast<uint32_t>(n));
    return got;
}

void lex_warn_ambiguous() {
    if (lex_prev_token_start != lex_last_unary || !lex_last_unary) return;
    // Token starts can lie on the blanks in front of a token, because the main loop skips blanks
    // without moving them.
    char *s = lex_skip_space(lex_last_unary);
    char *e = s;
    while (e < lex_buf_end && (chr_is_word(*e) || *e == '-')) e++;
    std::string op(s, e);
    err_warn("Warning: Use of \"%s\" without parens is ambiguous", op.c_str());
}

void lex_exec_hook() {}

// Starts on the sigil, which is skipped without a check, and copies the name to dest, which must
// hold LEX_TOKEN_BUF_SIZE bytes. Returns the position behind the name. A name of digits ends at
// the first other character, so `$1a` is the variable `1` followed by `a`.
char *lex_read_identifier(char *s, char *limit, char *dest) {
    size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 >= LEX_TOKEN_BUF_SIZE) err_fatal("Identifier too long");
        dest[n++] = c;
    };
    lex_brace_expr = nullptr;
    s++;
    if (s < limit && chr_is_digit(*s)) {
        while (s < limit && chr_is_digit(*s)) put(*s++);
    } else {
        while (s < limit && (chr_is_word(*s) || *s == '\'')) put(*s++);
        // A trailing quote is given back to the text, so in `'$x'` the closing quote does not
        // become part of the name.
        while (n > 1 && dest[n - 1] == '\'') { n--; s--; }
    }
    if (n == 0 && s < limit) {
        char c = *s++;
        if (c == '{') {
            int depth = 1;
            while (s < limit && depth) {
                char b = *s;
                // The first character may be anything, so that `${&}` works; later ones must be
                // word characters while the name lasts.
                if (!lex_brace_expr && (n == 0 || chr_is_word(b))) {
                    if (b == '{') depth++;
                    else if (b == '}') depth--;
                    if (depth) put(b);
                } else {
                    // For `${name}` this is the closing brace itself, and the mark is taken back
                    // below. For `${name[1]}` it stays on the `[`, and the loop runs on to the
                    // matching brace with only `name` in dest.
                    if (!lex_brace_expr) lex_brace_expr = s;
                    if (b == '{') depth++;
                    else if (b == '}') {
                        depth--;
                        if (s == lex_brace_expr) lex_brace_expr = nullptr;
                    }
                }
                s++;
            }
        } else {
            put(c);
        }
    }
    if (n && dest[0] == '^' && n == 1 && s < limit) {
        char c = *s;
        if (chr_is_upper(c) || strchr("[\\]^_?", c)) {
            // `$^T` becomes a one-character name: `T` is 0x54, and flipping bit 0x40 gives 0x14. A
            // `^` not followed by such a character remains the name itself.
            dest[0] = static_cast<char>(c ^ 0x40);
            s++;
        }
    }
    dest[n] = '\0';
    return s;
}

namespace {

uint16_t cur_line() { return cmd_current->line; }

void lower_start_line() {
    if (cur_line() < statement_start_line) statement_start_line = cur_line();
}

struct FILE_TEST {
    char letter;
    uint16_t opcode;
};

// Searched in order by lex_operator; a letter without an entry leaves the `-` to be read as an
// ordinary minus.
constexpr FILE_TEST file_tests[] = {
    {'r', O_FTEREAD}, {'w', O_FTEWRITE}, {'x', O_FTEEXEC}, {'o', O_FTEOWNED},
    {'R', O_FTRREAD}, {'W', O_FTRWRITE}, {'X', O_FTREXEC}, {'O', O_FTROWNED},
    {'e', O_FTIS}, {'z', O_FTZERO}, {'s', O_FTSIZE}, {'f', O_FTFILE},
    {'d', O_FTDIR}, {'l', O_FTLINK}, {'p', O_FTPIPE}, {'S', O_FTSOCK},
    {'u', O_FTSUID}, {'g', O_FTSGID}, {'k', O_FTSVTX}, {'b', O_FTBLK},
    {'c', O_FTCHR}, {'t', O_FTTTY}, {'T', O_FTTEXT}, {'B', O_FTBINARY},
    {'M', O_FTMTIME}, {'A', O_FTATIME}, {'C', O_FTCTIME},
};

// The opcode travels in ival, so one token kind can serve several operators; an operand must
// follow.
int op_token(char *s, int token, uint16_t opcode) {
    lex_value.ival = static_cast<int16_t>(opcode);
    lex_expect = EXPECT_TERM;
    lex_pos = s;
    return token;
}

// Leaves lex_value alone, so a caller may set ival first, as the `{` and range cases do.
int char_token(char *s, int c, int16_t expect) {
    lex_expect = expect;
    lex_pos = s;
    return c;
}


// The print look-back: after `$name ` directly behind print, decide whether
// what follows is a term (the variable was a handle).
void print_look_back(char *&s, char *call_start) {
    if (s >= lex_buf_end || !chr_is_space(*s)) return;
    if (!lex_prev_token_start || lex_prev_token_start >= call_start) return;
    s++;
    // The earlier token's start may lie on blanks, which would spoil the comparison with `print`.
    while (lex_prev_token_start < lex_buf_end && chr_is_space(*lex_prev_token_start))
        lex_prev_token_start++;
    if (strncmp(lex_prev_token_start, "print", 5) != 0) return;
    // The spacing decides: in `print $fh -1` the sign touches the digit, so a term follows and
    // `$fh` was a handle; in `print $a - 1` a space follows the sign and it stays an operator.
    char c = *s, d = s + 1 < lex_buf_end ? s[1] : '\0';
    if ((strchr("&*<%", c) && c && chr_is_alpha(d)) || (c == '.' && chr_is_digit(d)) ||
        (c && strchr("/?-+", c) && !chr_is_space(d) && d))
        lex_expect = EXPECT_TERM;
}

}  // namespace

void lex_lower_start_line() { lower_start_line(); }

// The common ending of tokens that complete an operand: an operator must come next, and the
// statement's start line is brought down to this line if that is lower.
int lex_term_token(char *s, int token) {
    lower_start_line();
    lex_expect = EXPECT_OPERATOR;
    lex_pos = s;
    return token;
}

// The scan of a term or pattern left no value: make the parser see an error.
int lex_scanned(char *s, int token) {
    if (!lex_value.expr) {
        lex_pos = s;
        return TK_ERROR;
    }
    return lex_term_token(s, token);
}

// Returns one token per call. `retry` begins a new token at s, while `dispatch` goes on inside the
// present one, so skipped blanks stay part of its start. A LEX_RESCAN from a helper means that the
// buffer changed and reading goes on at lex_pos.
int lex_next_token() {
    lex_prev_token_start = lex_token_start;
    char *s = lex_pos;
    char *call_start = s;
    lex_call_start = s;
    // A rescan after a new record keeps the call's place in the line, inside
    // the new line: the buffer may have moved, and the old one is gone.
    const uintptr_t call_offset = lex_linestr && lex_linestr->buf && s >= lex_linestr->buf && s <= lex_buf_end
                                      ? static_cast<uintptr_t>(s - lex_linestr->buf)
                                      : 0;
    auto restart_call = [&] {
        // The new line may be shorter than the old offset; an offset of 40 in a line of 10 bytes
        // is cut to its end.
        call_start = lex_linestr->buf + std::min<uintptr_t>(call_offset, static_cast<uintptr_t>(lex_buf_end - lex_linestr->buf));
        lex_call_start = call_start;
    };
    int t;  // a routine's token, or LEX_RESCAN
retry:
    lex_token_start = s;
dispatch:
    unsigned char c = static_cast<unsigned char>(*s);
    switch (c) {
    case '\0':
        // A NUL has three meanings, tested in this order: without a stream it ends the input,
        // before lex_buf_end it is a stray byte to skip, and at the end it calls for the next
        // record.
        if (!lex_stream) {
            lex_pos = s;
            return TK_END;
        }
        if (s < lex_buf_end) {
            s++;
            goto dispatch;
        }
        lex_last_unary = nullptr;
        if (lex_preamble_pending) {
            // Lowered before the call, so the preamble is put in once and later records go
            // straight to the read below.
            lex_preamble_pending = false;
            if (lex_put_preamble()) goto rescan;
        }
        if (lex_format_pending) {
            lex_format_pending = false;
            lex_pos = s;
            lex_value.fmt = lex_read_format();
            s = lex_linestr->buf < lex_buf_end ? lex_linestr->buf + 1 : lex_buf_end;
            lex_pos = s;
            lex_expect = EXPECT_TERM;
            return TK_FORMAT_BODY;
        }
        cmd_current->line = uint16_of(cmd_current->line + 1);
        if (!lex_next_record()) {
            t = lex_end_of_script();
            goto token;
        }
        goto rescan;
    case '\x04':   // ^D and ^Z end the script
    case '\x1A':
        t = lex_end_of_script();
        goto token;
    case '\t': case '\v': case '\f': case '\r': case ' ':
        s++;
        goto dispatch;
    case '#':
        // Only a `#` in the first column can be a directive. Its text is then dropped like a
        // comment by the case below.
        if (lex_opt_P && s == lex_linestr->buf) lex_line_directive(s);
        [[fallthrough]];
    case '\n':
        // A string being compiled holds all its lines in one buffer, so the rest of this line is
        // skipped and counted here. Otherwise the buffer is cut off at s, and the NUL put there
        // leads to the next record or the end.
        if (in_eval_depth && !lex_stream) {
            while (s < lex_buf_end && *s != '\n') s++;
            if (s < lex_buf_end) s++;
            if (lex_format_pending) {
                lex_format_pending = false;
                lex_pos = s;
                lex_value.fmt = lex_read_format();
                lower_start_line();
                if (lex_pos < lex_buf_end) lex_pos++;
                lex_expect = EXPECT_OPERATOR;
                return TK_FORMAT_BODY;
            }
            cmd_current->line = uint16_of(cmd_current->line + 1);
            goto dispatch;
        }
        *s = '\0';
        lex_buf_end = s;
        goto dispatch;
    case '!': case '&': case '%': case '*': case '+': case '-': case '.':
    case '/': case '<': case '=': case '>': case '?': case '|':
        return lex_operator(s, call_start);
    case '(': case ',': case ':': case '[': case '^': case '~':
        return char_token(s + 1, c, EXPECT_TERM);
    case ')': case ']':
        lower_start_line();
        return char_token(s + 1, c, EXPECT_OPERATOR);
    case ';':
        lower_start_line();
        return char_token(s + 1, c, EXPECT_TERM);
    case '{':
        lex_value.ival = static_cast<int16_t>(cur_line());
        // With a space or comment behind the brace the start line is reset, so that the next
        // statement records its own.
        if (chr_is_space(s[1]) || s[1] == '#') statement_start_line = NO_START_LINE;
        return char_token(s + 1, c, EXPECT_STATEMENT);
    case '}':
        *s = static_cast<char>(0x80 | '}');
        // A closing brace takes two calls. The first returns `;`, so the last statement of a block
        // needs none, and leaves the brace marked with its high bit at lex_pos. The second call
        // finds the mark, restores the character and returns `}`.
        lex_pos = s;
        return ';';
    case '$':
    case '@':
        t = lex_variable(s, call_start);
        if (t == LEX_RESCAN) {  // a ${...} rewritten in place: same token start
            s = lex_pos;
            goto dispatch;
        }
        return t;
    case '"': case '\'': case '`':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        s = lex_read_term(s, TERM_PLAIN);
        return lex_scanned(s, TK_TERM);
    case '\\':
        s++;
        // lex_operator writes such a backslash in front of the name in `&name`, so this path also
        // serves calls with an ampersand.
        if (s < lex_buf_end && (chr_is_alpha(*s) || *s == '_' || *s == '\'')) {
            t = lex_word(s, true);
            goto token;
        }
        err_warn("Spurious backslash ignored");
        goto retry;
    default:
        if (chr_is_alpha(static_cast<char>(c)) || c == '_') {
            t = lex_word(s, false);
            goto token;
        }
        // A `(` marked with the high bit is restored and passed over without giving a token.
        if (c > 126 && (c & 0x7F) == '(') {
            *s++ = '(';
            goto retry;
        }
        if (c > 126 && (c & 0x7F) == '}') {
            *s++ = '}';
            lex_pos = s;
            return '}';
        }
        err_warn("Unrecognized character \\%03o ignored", c);
        s++;
        goto dispatch;
    }
token:
    if (t != LEX_RESCAN) return t;
rescan:  // the text moved or grew under lex_pos: read on from there
    s = lex_pos;
    restart_call();
    goto retry;
}

// Variables: `$name`, `$#name`, `@name`, and the `${...}` rewrite.
int lex_variable(char *s, char *call_start) {
    // Only a letter or underscore makes `$#` the last-index form; otherwise `$#` is read as a
    // variable named `#`.
    if (*s == '$' && s[1] == '#' && (chr_is_alpha(s[2]) || s[2] == '_')) {  // s[2] is at most the NUL
        // Passing s + 1 lets the `#` stand in for the sigil that lex_read_identifier skips.
        s = lex_read_identifier(s + 1, lex_buf_end, lex_tokenbuf);
        lex_value.stab = sym_ensure_array(sym_lookup(lex_tokenbuf, 1));
        return lex_term_token(s, TK_LAST_INDEX);
    }
    char sigil = *s;
    char *start = s;
    s = lex_read_identifier(s, lex_buf_end, lex_tokenbuf);
    // The braces hold more than a name, so the text is rewritten and scanned again: `${name[1]}`
    // becomes `($name[1])`. Both have the same length, so no other position in the buffer moves.
    if (lex_brace_expr) {
        s[-1] = ')';
        start[1] = sigil;
        start[0] = '(';
        lex_pos = start;
        return LEX_RESCAN;
    }
    if (sigil == '@') {
        lex_value.stab = sym_ensure_array(sym_lookup(lex_tokenbuf, 1));
        return lex_term_token(s, TK_ARRAY);
    }
    lex_value.stab = sym_lookup(lex_tokenbuf, 1);
    // Must come before the look-back, which may change it to EXPECT_TERM.
    lex_expect = EXPECT_OPERATOR;
    print_look_back(s, call_start);
    lex_pos = s;
    return TK_SCALAR;
}

// Operators that depend on the expectation.
int lex_operator(char *s, char *call_start) {
    char c = *s;
    char n = s + 1 < lex_buf_end ? s[1] : '\0';
    // Each expectation other than EXPECT_OPERATOR, the start of a statement included, counts as a
    // place for a term.
    bool term = lex_expect != EXPECT_OPERATOR;
    switch (c) {
    case '-':
    case '+':
        // Exactly one letter may follow: `-e` can be a file test, while `-exp` is a minus before a
        // word.
        if (c == '-' && chr_is_alpha(n) && !(s + 2 < lex_buf_end && chr_is_alpha(s[2]))) {
            lex_last_unary = lex_token_start;
            for (const FILE_TEST &t : file_tests) {
                if (t.letter != n) continue;
                // 0x14 is the name `$^T` is read as; these three tests make sure that the variable
                // exists.
                if (n == 'M' || n == 'A' || n == 'C') sym_lookup("\x14", 1);
                return op_token(s + 2, TK_FILE_TEST, t.opcode);
            }
        }
        if (n == c) {
            // The expectation is left as it was, which suits both positions: after `$a++` an
            // operator is still expected, after the `++` of `++$a` still a term.
            lex_pos = s + 2;
            return c == '-' ? TK_DECREMENT : TK_INCREMENT;
        }
        if (term) {
            if (chr_is_space(n) || !chr_is_space(*call_start)) lex_warn_ambiguous();
            return char_token(s + 1, c, EXPECT_TERM);
        }
        return op_token(s + 1, TK_ADDITIVE, c == '-' ? O_SUBTRACT : O_ADD);
    case '*':
        if (term) {
            lex_warn_ambiguous();
            s = lex_read_identifier(s, lex_buf_end, lex_tokenbuf);
            lex_value.stab = sym_lookup(lex_tokenbuf, 1);
            return lex_term_token(s, TK_GLOB_NAME);
        }
        if (n == '*') {
            lex_pos = s + 2;
            lex_expect = EXPECT_TERM;
            return TK_POWER;
        }
        return op_token(s + 1, TK_MULTIPLICATIVE, O_MULTIPLY);
    case '%':
        if (term) {
            if (!chr_is_alpha(n)) lex_warn_ambiguous();
            s = lex_read_identifier(s, lex_buf_end, lex_tokenbuf);
            lex_value.stab = sym_ensure_hash(sym_lookup(lex_tokenbuf, 1));
            return lex_term_token(s, TK_HASH);
        }
        return op_token(s + 1, TK_MULTIPLICATIVE, O_MODULO);
    case '&':
        if (n == '&') return char_token(s + 2, TK_AND, EXPECT_TERM);
        if (term) {
            char *p = lex_skip_space(s + 1);
            if (p < lex_buf_end && (chr_is_alpha(*p) || *p == '_' || *p == '\'')) {
                // Puts a backslash directly before the name, over the `&` itself or the last
                // blank, and leaves lex_pos on it. The next call then takes the backslash path to
                // lex_word. With `&$x` there is no name to mark, and reading goes on behind the
                // `&`.
                p[-1] = '\\';
                s = p - 1;
            } else {
                lex_warn_ambiguous();
                s++;
            }
            return char_token(s, TK_CALL_AMPER, EXPECT_TERM);
        }
        return char_token(s + 1, '&', EXPECT_TERM);
    case '|':
        if (n == '|') return char_token(s + 2, TK_OR, EXPECT_TERM);
        return char_token(s + 1, '|', EXPECT_TERM);
    case '=':
        if (n == '=') return op_token(s + 2, TK_EQUALITY, O_EQ);
        if (n == '~') return char_token(s + 2, TK_BIND, EXPECT_TERM);
        return char_token(s + 1, '=', EXPECT_TERM);
    case '!':
        if (n == '=') return op_token(s + 2, TK_EQUALITY, O_NE);
        if (n == '~') return char_token(s + 2, TK_BIND_NOT, EXPECT_TERM);
        return char_token(s + 1, '!', EXPECT_TERM);
    case '<':
        if (term) {
            // Without a `>` in the rest of the buffer this can hardly be a `<...>` term, so a
            // warning is considered before the read; `<<` is exempt.
            if (n != '<' && !memchr(s + 1, '>', static_cast<size_t>(lex_buf_end - (s + 1))))
                lex_warn_ambiguous();
            s = lex_read_term(s, TERM_PLAIN);
            return lex_scanned(s, TK_TERM);
        }
        if (n == '<') return char_token(s + 2, TK_SHIFT_LEFT, EXPECT_TERM);
        if (n == '=') {
            // The longest operator is tried first, or `<=>` would be split into `<=` and `>`.
            if (s + 2 < lex_buf_end && s[2] == '>') return op_token(s + 3, TK_EQUALITY, O_NCMP);
            return op_token(s + 2, TK_RELATIONAL, O_LE);
        }
        return op_token(s + 1, TK_RELATIONAL, O_LT);
    case '>':
        if (n == '>') return char_token(s + 2, TK_SHIFT_RIGHT, EXPECT_TERM);
        if (n == '=') return op_token(s + 2, TK_RELATIONAL, O_GE);
        return op_token(s + 1, TK_RELATIONAL, O_GT);
    case '/':
    case '?':
        if (term) {
            // Warns if the token before was a unary operator: in `-e /x/` the slash could have
            // been meant as a division.
            lex_warn_ambiguous();
            s = scanpat(s);
            return lex_scanned(s, TK_MATCH);
        }
        if (c == '/') return op_token(s + 1, TK_MULTIPLICATIVE, O_DIVIDE);
        return char_token(s + 1, '?', EXPECT_TERM);
    case '.':
        if (term && chr_is_digit(n)) {
            s = lex_read_term(s, TERM_PLAIN);
            return lex_scanned(s, TK_TERM);
        }
        if (n == '.') {
            bool three = s + 2 < lex_buf_end && s[2] == '.';
            // Both ranges share one token, and ival tells them apart: EF_TWO_DOTS for two dots, 0
            // for three.
            lex_value.ival = three ? 0 : EF_TWO_DOTS;
            return char_token(s + (three ? 3 : 2), TK_RANGE, EXPECT_TERM);
        }
        if (term) lex_warn_ambiguous();
        return op_token(s + 1, TK_ADDITIVE, O_CONCAT);
    }
    err_fatal("panic: lex_operator");
}

// Numbers: hexadecimal, octal (with the counted "Illegal octal digit"),
// decimal through the run time's atof. Leaves the ITEM in lex_value.
char *lex_read_number(char *s) {
    double value;
    // A leading 0 selects hexadecimal or octal unless a dot follows, so `0.5` and `0..5` are read
    // as decimal.
    if (*s == '0' && s + 1 < lex_buf_end && (s[1] == 'x' || s[1] != '.')) {
        uint32_t v = 0;
        bool hex = s[1] == 'x';
        if (hex) s += 2;
        for (; s < lex_buf_end; s++) {
            char c = *s;
            if (c == '_') continue;
            int d;
            if (chr_is_digit(c)) d = c - '0';
            else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else break;
            // The digit is reported but still added, so the scan passes over the whole number
            // instead of leaving an 8 or 9 behind as a new token.
            if (!hex && d > 7) parse_report_error("Illegal octal digit");
            // Each digit shifts the value by 4 or 3 bits: `0x1F` gives 1 * 16 + 15 = 31 and `017`
            // gives 1 * 8 + 7 = 15.
            v = uint32_of(static_cast<uint64_t>(v) << (hex ? 4 : 3)) + static_cast<uint32_t>(d);
        }
        value = v;
    } else {
        std::string text;
        while (s < lex_buf_end && (chr_is_digit(*s) || *s == '_')) {
            if (*s != '_') text += *s;
            s++;
        }
        // A dot followed by another is the range operator, so `1..10` stops behind the 1.
        if (s < lex_buf_end && *s == '.' && !(s + 1 < lex_buf_end && s[1] == '.')) {
            text += *s++;
            while (s < lex_buf_end && (chr_is_digit(*s) || *s == '_')) {
                if (*s != '_') text += *s;
                s++;
            }
        }
        // An `e` belongs to the number only if a sign or digit follows. Underscores are dropped
        // before this point but end the exponent, so `1_000.5e3` is converted from `1000.5e3`.
        if (s + 1 < lex_buf_end && (*s == 'e' || *s == 'E') && strchr("+-0123456789", s[1])) {
            text += *s++;
            if (*s == '+' || *s == '-') text += *s++;
            while (s < lex_buf_end && chr_is_digit(*s)) text += *s++;
        }
        value = plat_atof(text.c_str());
    }
    STR *num = str_alloc(0);
    str_set_number(num, value);
    EXPR *item = expr_alloc(1);
    item->opcode = O_ITEM;
    item->arg[1].kind = A_LITERAL;
    item->arg[1].p.str = num;
    lex_value.expr = item;
    return s;
}
