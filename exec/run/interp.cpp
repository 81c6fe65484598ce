// Double-quote interpolation. A double-quoted text is compiled once, on its
// first evaluation, into a template: literal bytes and cookies ("$a" the next
// value of the expression list, "$b" and one byte taken as it is, "$c" and a
// case directive), and one LIST expression compiled by the ordinary parser
// from "(" item, item, ... ",$$);". Every '$' of a template starts a cookie,
// so a literal '$' is always written as "$b$". Each evaluation runs the list
// and walks the template.
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/tree/cmd.h"
#include "compiler/tree/construct.h"
#include "compiler/error.h"
#include "compiler/tree/expr.h"
#include "compiler/parse/parse.h"
#include "compiler/lex/toke.h"
#include "exec/run/eval.h"
#include "exec/run/save.h"
#include "values/array.h"
#include "platform/chars.h"
#include "values/magic.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/stab.h"
#include "values/str.h"

const char *interp_keep_list = "";

namespace {

// Appends literal bytes to a template: a '$' becomes the cookie "$b$".
void emit_literal(std::string &T, const char *from, const char *to) {
    // An item's '$' comes out as "$b" plus the byte, so "a$5" is stored as "a$b$5" and
    // interp_expand can take any '$' followed by a byte as the start of a cookie.
    for (const char *p = from; p < to; p++) {
        if (*p == '$') T += "$b$";
        else T += *p;
    }
}

// Weighs the text between brackets after a variable in a pattern: a weight
// of 0 or more makes it a character class, a negative one a subscript.
int weigh_brackets(char *s, char *end) {
    // The score starts at 2, so text that gives no evidence either way counts as a character
    // class. "a-z" earns 30 for its low end and 30 for its high end and reaches 62, while "$i"
    // drops to -1 for the leading '$' and then to -101 if i is a known symbol or -11 if it is not.
    int weight = 2;
    unsigned char seen[256] = {0};
    unsigned char prev = 0;
    if (s < end && *s == '^') weight += 150;
    else if (s < end && *s == '$') weight -= 3;
    // Short numbers look like array indexes. "0" ends at -98, and "12" ends at -3 (2, less 10,
    // plus 5 for the ascending pair), so both are subscripts; "123" gets no deduction here and
    // ends at 12, a class.
    if (s < end && chr_is_digit(static_cast<unsigned char>(*s))) {
        if (end - s == 1) weight -= 100;
        else if (end - s == 2 && chr_is_digit(static_cast<unsigned char>(s[1]))) weight -= 10;
    }
    char scratch[LEX_TOKEN_BUF_SIZE];
    for (char *p = s; p < end; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        unsigned char next = p + 1 < end ? static_cast<unsigned char>(p[1]) : 0;
        unsigned counted = c;
        if (c == '$' || c == '&') {
            weight -= seen[c] * 10;
            if (chr_is_word(next)) {
                char *after = lex_read_identifier(p, end, scratch);
                weight -= sym_lookup(scratch, 0) ? 100 : 10;
                seen[c]++;
                prev = c;
                p = after;   // the character after the identifier is stepped over
                if (p >= end) break;
                continue;
            }
            // The test of next before strchr matters, since strchr also finds the terminating NUL
            // and a 0 here means the text has ended.
            if (c == '$' && next && strchr("[#!%*<>()-=", next)) {
                unsigned char after = p + 2 < end ? static_cast<unsigned char>(p[2]) : 0;
                weight -= (!after || strchr("])} =", after)) ? 10 : 1;
            }
        } else if (c == '\\') {
            counted = 254;
            if (!next) weight += 100;
            else if (strchr("wds", next)) weight += 100;
            else if (seen['\''] || seen['"']) weight += 1;
            else if (strchr("rnftb", next)) weight += 40;
            else if (chr_is_digit(next)) {
                // The whole digit run earns this weight once. The loop stops with p one short of
                // the last digit, which the next round then weighs as an ordinary character.
                weight += 40;
                while (p + 2 < end && chr_is_digit(static_cast<unsigned char>(p[2]))) p++;
            }
        } else {
            if (c == '-') {
                if (next > prev || next == '\\') {
                    if (prev && strchr("aA01! ", prev)) weight += 30;
                    if (next && strchr("zZ79~", next)) weight += 30;
                } else {
                    weight -= 1;
                }
            }
            // Two letters in a row suggest a word rather than a set of characters; a word the
            // lexer knows as a keyword counts heavily for a subscript expression.
            if (chr_is_alpha(c) && chr_is_alpha(next)) {
                char *after = p;
                if (lex_peek_keyword(p, end, &after)) weight -= 150;
                if (after > p + 1) {
                    seen[c]++;
                    prev = static_cast<unsigned char>(after[-1]);
                    p = after;   // the character right after the word is not weighed
                    if (p >= end) break;
                    continue;
                }
            }
            // Neighbours in ascending order favour a class, while a repeated character counts
            // against it, because listing a character twice in a class adds nothing.
            if (c == prev + 1) weight += 5;
            weight -= seen[c];
        }
        seen[counted]++;
        prev = c;
    }
    return weight;
}

// Finds the end of a subscript starting at '[' or '{': one past its closing
// bracket.
char *subscript_end(char *s, char *end) {
    // Nested brackets of both kinds share this one counter, so in "[$x[1]]" the depth goes 1, 2,
    // 1, 0 and the scan stops after the outer bracket, leaving any further subscript in the text.
    int depth = 0;
    char scratch[LEX_TOKEN_BUF_SIZE];
    char *p = s;
    while (p < end) {
        char c = *p;
        if (c == '[' || c == '{') {
            depth++;
            p++;
        } else if (c == ']' || c == '}') {
            depth--;
            p++;
        } else if (c == '\'' || c == '"') {
            // Quoted keys are skipped as a unit, with backslash escapes honoured, so the bracket
            // inside {'}'} does not change the depth.
            char *q = p + 1;
            while (q < end && *q != c) {
                if (*q == '\\' && q + 1 < end) q++;
                q++;
            }
            if (q >= end) err_fatal("Unterminated string");
            p = q + 1;
        } else if (c == '$' || c == '%' || c == '&' || c == '*' || c == '@') {
            // Names are read by the lexer's own routine, so punctuation that belongs to a variable
            // name is not mistaken for a bracket or a quote.
            p = lex_read_identifier(p, end, scratch);
        } else {
            p++;
        }
        if (depth == 0) break;
    }
    if (depth != 0 || p > end) err_fatal("Unmatched brackets in string");
    return p;
}

// In a pattern, "$x{3}" and "$x{2,5}" are a variable followed by a repetition, not a hash element.
// The digits after the comma may be absent, so "3," qualifies too, but empty braces do not.
bool is_repetition_count(const char *s, const char *end) {
    // Digits only, or one digit, a comma and more digits.
    const char *p = s;
    while (p < end && chr_is_digit(static_cast<unsigned char>(*p))) p++;
    if (p == end) return p > s;
    if (p - s == 1 && *p == ',') {
        p++;
        while (p < end && chr_is_digit(static_cast<unsigned char>(*p))) p++;
        return p == end;
    }
    return false;
}

// Applies the pending case directives to the text from offset mark to the end of r. The position
// is passed as an offset, not a pointer, because appending may move the buffer.
void change_case(STR *r, uint32_t mark, bool lower_all, bool upper_all, bool upper_one, bool lower_one) {
    char *b = r->buf + mark;
    char *e = r->buf + r->length;
    if (lower_all) interp_downcase_range(b, e);
    else if (upper_all) interp_upcase_range(b, e);
    // The single-letter change comes after the whole-range one, which would otherwise undo it:
    // with both lower_all and upper_one, "ABC" becomes "abc" and then "Abc".
    if (b < e) {
        if (upper_one) interp_upcase_range(b, b + 1);
        else if (lower_one) interp_downcase_range(b, b + 1);
    }
}

}  // namespace

// Works in place on the half-open range and changes the bytes a to z alone, whatever the locale,
// so the length stays the same.
void interp_upcase_range(char *start, char *end) {
    for (char *p = start; p < end; p++)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

void interp_downcase_range(char *start, char *end) {
    for (char *p = start; p < end; p++)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
}

// Turns src into its own template. T collects the literal bytes and cookies, L the source text of
// the list. For "$x and @y", with an array y, T is "$a and $a" and L ends as ($x,join($",@y),$$);
// so the n-th "$a" matches the n-th item.
void interp_compile(STR *src) {
    // A keep-list with characters in it selects the pattern rules: backslashes are kept before
    // escaped characters other than '@', a '$' before a listed character stays literal, and
    // brackets after a variable are judged before being taken as a subscript.
    bool pattern = interp_keep_list && *interp_keep_list;
    uint32_t n = str_length(src);
    // The scan needs a writable copy, since a closing bracket is briefly overwritten below, and
    // src itself is replaced at the end.
    std::string copy(str_text(src), n);
    char *t = copy.data();
    char *end = t + n;
    std::string T, L;
    bool directive_open = false;
    // lit marks the start of literal text not yet emitted. Each branch that consumes something
    // flushes lit to p first and then moves lit past what it consumed.
    char *lit = t;
    char *p = t;
    char scratch[LEX_TOKEN_BUF_SIZE];
    while (p < end) {
        char c = *p;
        // Other backslash sequences are not touched here; both of their bytes stay in the literal
        // run.
        if (c == '\\' && p + 1 < end && strchr("$@[{\\]}lLuUE", p[1])) {
            emit_literal(T, lit, p);
            char d = p[1];
            if (strchr("lLuUE", d)) {
                T += "$c";
                T += d;
                directive_open = d != 'E';
            } else {
                // Within a pattern "\$" must reach the expanded text with its backslash, or the
                // '$' would become a metacharacter; the template gets a backslash followed by
                // "$b$".
                if (pattern && d != '@') T += '\\';
                T += "$b";
                T += d;
            }
            p += 2;
            lit = p;
            continue;
        }
        if (pattern && c == '$' && p + 1 < end && strchr(interp_keep_list, p[1])) {
            emit_literal(T, lit, p);
            T += "$b$";
            T += p[1];
            p += 2;
            lit = p;
            continue;
        }
        // A sigil before a blank names nothing: it stays a literal byte.
        if ((c == '$' || c == '@') && p + 1 < end && !strchr(" \t\n\r\f", p[1])) {
            char *var = p;
            char *q = p;
            // For "$#name" the identifier is read from the '#', so scratch receives the array's
            // name, while var still points at the '$' and the full text goes into the list.
            if (c == '$' && p[1] == '#' && p + 2 < end && (chr_is_alpha(static_cast<unsigned char>(p[2])) || p[2] == '_'))
                q = p + 1;
            bool braced = q[1] == '{';
            char *after = lex_read_identifier(q, end, scratch);
            STAB *sym = nullptr;
            if (c == '@') {
                sym = sym_lookup(scratch, 0);
                bool brace_next = after < end && *after == '{';
                // An '@' interpolates only if the name already has an array, or a hash when '{'
                // follows. Otherwise p moves on without a flush, and the '@' remains part of the
                // pending literal.
                if (!sym || (brace_next && !stab_hash(sym)) || (!brace_next && !stab_array(sym))) {
                    p++;   // a literal '@'
                    continue;
                }
            } else {
                sym = sym_lookup(scratch, 0);
            }
            emit_literal(T, lit, p);
            T += "$a";
            // Every item is preceded by a comma; the first comma is later overwritten by the
            // opening parenthesis.
            L += ',';
            char *var_end = after;
            // Brackets are considered only after an unbraced name whose array or hash exists. So
            // "${x}[1]" gives the value of $x followed by the literal "[1]".
            if (!braced && after < end && (*after == '[' || *after == '{') && sym &&
                (*after == '[' ? stab_array(sym) != nullptr : stab_hash(sym) != nullptr)) {
                char *close = subscript_end(after, end);
                bool subscript = true;
                if (pattern) {
                    if (*after == '{') {
                        if (is_repetition_count(after + 1, close - 1)) subscript = false;
                    } else {
                        char saved = close[-1];
                        // The NUL in place of the closing bracket stops any reader of the text
                        // that looks for a terminator rather than at the end pointer; the bracket
                        // must be restored, since it is copied or scanned again afterwards.
                        close[-1] = '\0';
                        if (weigh_brackets(after + 1, close - 1) >= 0) subscript = false;
                        close[-1] = saved;
                    }
                }
                if (subscript) var_end = close;
            }
            if (c == '@') L += "join($\",";
            // The braces are dropped here, so "${name}" enters the list as "$name".
            if (braced) {
                L += c;
                char *in = q + 2;
                // An unclosed "${" runs to the end of the text.
                char *name_end = after > in && after[-1] == '}' ? after - 1 : after;
                L.append(in, static_cast<size_t>(name_end - in));
            } else {
                L.append(var, static_cast<size_t>(var_end - var));
            }
            if (c == '@') L += ')';
            p = var_end;
            lit = p;
            continue;
        }
        p++;
    }
    emit_literal(T, lit, end);
    // interp_expand applies a directive when it meets the next case cookie, so a "\U" left open
    // needs this closing one or its text would stay unchanged.
    if (directive_open) T += "$cE";

    EXPR *list = nullptr;
    if (!L.empty()) {
        L[0] = '(';
        L += ",$$);";
        STR *source = str_from_text(L.data(), static_cast<uint32_t>(L.size()));
        list = parselist(source);
        str_release(source);
        // Takes the appended "$$" item back out of the count, which leaves one item for each "$a"
        // cookie.
        if (list->count > 0) list->count--;
    }
    STR *tmpl = str_from_text(T.data(), static_cast<uint32_t>(T.size()));
    if (T.empty()) str_set_counted(tmpl, "", 0);
    // The flag and the list are set after the take-over, on the string that now holds the
    // template. The list sits in the numeric slot, so num_ok is cleared to keep it from being read
    // as a number; it is null when the text has no variables.
    str_take_over(src, tmpl);
    src->flags |= SF_TEMPLATE;
    src->num_ok = 0;
    src->num.exprs = list;
}

// Runs the parser from within a running program, so the current statement, debugger setting, lexer
// line and stream are saved first and put back on both the normal and the error path.
EXPR *parselist(STR *text) {
    CMD *saved_cmd = cmd_current;
    int16_t saved_debugger = mg_debugger;
    mg_debugger = 0;
    static STR *linestr = nullptr;
    if (!linestr) linestr = str_alloc(0);
    str_copy(linestr, text);
    STR *saved_linestr = lex_linestr;
    FILE *saved_stream = lex_stream;
    lex_start(linestr, nullptr);
    lex_expect = EXPECT_STATEMENT;
    lex_preamble_pending = false;
    lex_format_pending = false;
    statement_start_line = NO_START_LINE;
    // The raised eval depth and the frame make the parse behave as an eval, so a fatal error
    // arrives as EVAL_UNWIND and can be caught below.
    in_eval_depth++;
    int16_t frame = loop_push("_EVAL_", 0);
    int16_t r;
    try {
        parse_error_count = 0;
        cmd_compiling.line = saved_cmd ? saved_cmd->line : 0;
        if (saved_cmd && saved_cmd != &cmd_compiling) cmd_compiling.file = saved_cmd->file;
        cmd_current = &cmd_compiling;
        r = parse_script();
    } catch (EVAL_UNWIND &) {
        in_eval_depth--;
        // Setting the top to just below the frame also discards any frames the parse left above
        // it.
        loop_top = int16_of(frame - 1);
        mg_debugger = saved_debugger;
        cmd_current = saved_cmd;
        lex_linestr = saved_linestr;
        lex_stream = saved_stream;
        // The error is raised again only after the caller's state is back, so it now belongs to
        // whatever surrounds the interpolation, with the same message.
        err_fatal("%s\n", str_text(msg_eval_error_target()));
    }
    loop_top = int16_of(frame - 1);
    cmd_current = saved_cmd;
    mg_debugger = saved_debugger;
    in_eval_depth--;
    lex_linestr = saved_linestr;
    lex_stream = saved_stream;
    if (r != PARSE_ACCEPTED || parse_error_count) err_fatal("Invalid component in string or format");
    // The text must have parsed to exactly one expression statement holding a LIST; the caller
    // relies on this when it adjusts the item count.
    CMD *c = cmd_eval_root;
    EXPR *e = c ? c->cond : nullptr;
    if (!c || c->type != CT_EXPR_CMD || c->next || !e || e->opcode != O_LIST)
        err_fatal("panic: error in parselist %d %x %d", c ? c->type : 0,
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(c ? c->next : nullptr)),
                  e ? static_cast<int>(e->opcode) : -1);
    // Detaches the expression before its statement is released, so that it survives and passes to
    // the caller.
    c->cond = nullptr;
    cmd_release_chain(c);
    cmd_eval_root = nullptr;
    return e;
}

// Compiles tmpl on its first use, evaluates its list above top and then builds the text from left
// to right. The caller's top does not change, as the list values are needed only during this call.
STR *interp_expand(STR *result, STR *tmpl, int16_t top) {
    // The undef value is shared, so it must not be written to.
    if (result == &str_undef_value) return nullptr;
    if (!(tmpl->flags & SF_TEMPLATE)) {
        int16_t level = savestack->fill;
        // Names in the text are looked up in the package of the running statement; the previous
        // package is restored as soon as the compilation is done.
        save_pointer(reinterpret_cast<void **>(&sym_current_package));
        if (cmd_current && cmd_current->package) sym_current_package = cmd_current->package;
        interp_compile(tmpl);
        if (savestack->fill > level) restorelist(level);
    }
    int16_t k = top;
    // The list is run in array context so that its values lie at top+1, top+2 and so on, in cookie
    // order.
    if (tmpl->num.exprs) expr_eval(tmpl->num.exprs, G_ARRAY, top);
    str_set_counted(result, "", 0);
    const char *s = tmpl->buf;
    const char *end = s + tmpl->length;
    bool lower_one = false, upper_one = false, lower_all = false, upper_all = false;
    bool marked = false;
    uint32_t mark = 0;
    while (s < end) {
        const char *run = s;
        while (s < end && !(*s == '$' && s + 1 < end)) s++;
        if (s > run) str_append_counted(result, run, static_cast<uint32_t>(s - run));
        if (s >= end) break;
        char cookie = s[1];
        if (cookie == 'a') {
            // k moves up one slot per "$a" even when the slot holds no string, so later cookies
            // stay aligned with their values.
            k = int16_of(k + 1);
            STR *v = stack->items[k];
            if (v) str_append_str(result, v);
            s += 2;
        } else if (cookie == 'b') {
            if (s + 2 < end) str_append_counted(result, s + 2, 1);
            s += 3;
        } else if (cookie == 'c') {
            char d = s + 2 < end ? s[2] : 'E';
            if (marked && result->length > mark) {
                change_case(result, mark, lower_all, upper_all, upper_one, lower_one);
                // The single-letter directives are used up by the first non-empty stretch, while
                // "\U" and "\L" stay in force until they replace each other or "\E" comes.
                lower_one = upper_one = false;
            }
            marked = true;
            mark = result->length;
            switch (d) {
            case 'u': upper_one = true; lower_one = false; break;
            case 'l': lower_one = true; upper_one = false; break;
            case 'U': upper_all = true; lower_all = false; break;
            case 'L': lower_all = true; upper_all = false; break;
            default:
                lower_one = upper_one = lower_all = upper_all = false;
                marked = false;
                break;
            }
            s += 3;
        } else {
            err_fatal("panic: unknown interp cookie\n");
        }
    }
    return result;
}
