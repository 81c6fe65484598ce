// Literal terms: quoted strings in all their forms, here-documents and the
// angle-bracket operator (numbers are read by toke.cpp). The result is
// always an ITEM whose operand kind says what the evaluator does with the
// text: a finished constant, a template to interpolate, a command to run, a
// handle to read or a file-name pattern.
//
// Strings may span records: the scanner reads further records of the
// script itself and records where the last string began for the
// compile-error reporter's runaway hint.
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/tree/cmd.h"
#include "compiler/error.h"
#include "compiler/tree/expr.h"
#include "compiler/lex/toke.h"
#include "values/array.h"
#include "platform/chars.h"
#include "values/mem.h"
#include "values/messages.h"
#include "values/narrow.h"
#include "values/stab.h"
#include "values/str.h"
#include "values/util.h"

namespace {

// lex_read_term picks a reader by the first character, and each reader leaves an ITEM in
// lex_value.expr and returns where the scan goes on. read_string and read_here_doc collect raw
// text, fetching records through string_next_record; single-quoted text is then finished, while
// the rest goes through prepare_string, which resolves escapes and decides between constant and
// template. Fetching a record refills lex_linestr, so positions held from before must be taken
// anew. The readers also fill the lex_string_ variables that parse_report_error uses for its hint.
enum QUOTE_KIND { Q_SINGLE, Q_DOUBLE, Q_BACKTICK, Q_GLOB };

// Escapes whose backslash escape_byte leaves in a template, so that the later interpolation still
// sees them. The list set drops the brackets and case letters and adds `-`, which can form ranges
// there.
const char keep_plain[] = "\\$@nrtfbeacx0123456789[{]}lLuUE";
const char keep_list[] = "\\$@nrtfbeacx0123456789-";

// The closer stands five places after its opener: `(` at 0 leads to `)` at 5. A closer or blank
// finds itself five places on, and any other character closes itself. A zero byte is kept from
// strchr, which would match the terminator.
char closing_delimiter(char open) {
    static const char pairs[] = "([{< )]}> )]}>";
    const char *p = open ? strchr(pairs, open) : nullptr;
    return p ? p[5] : open;
}

void next_line() {
    cmd_current->line = uint16_of(cmd_current->line + 1);
}

void set_line(uint16_t line) {
    cmd_current->line = line;
}

// The line goes back to where the string began, since by now it may have advanced to the end of
// the script.
[[noreturn]] void eof_in_string(uint16_t first_line) {
    set_line(first_line);
    err_fatal("EOF in string");
}

// Reads the next script record into the line buffer for a string that runs
// on; false at the end of the script.
bool string_next_record() {
    // Without a script stream, as in an eval, there is no further record and the string must end
    // within the buffer.
    if (!lex_stream || !lex_read_script_line(lex_linestr, lex_stream, false)) return false;
    next_line();
    if (lex_opt_d) lex_store_debug_line(lex_linestr);
    lex_set_buf_end();
    // The refill may have moved the buffer, so the old token starts are dropped; callers must
    // reload their own position too.
    lex_token_start = lex_prev_token_start = lex_linestr->buf;
    return true;
}

EXPR *item_of(uint16_t kind, void *pointer) {
    EXPR *item = expr_alloc(1);
    item->opcode = O_ITEM;
    item->arg[1].kind = kind;
    item->arg[1].p.any = pointer;
    return item;
}

// A `$` at the very end is literal. Outside quote-like strings, so is one before `)` or `|`, where
// it is an end anchor, as in `(a$|b$)`.
bool is_interp_dollar(const char *t, size_t i, size_t len, bool quote_like) {
    if (i + 1 >= len) return false;
    return quote_like || (t[i + 1] != ')' && t[i + 1] != '|');
}

bool is_forced_array(const char *name) {
    return !strcmp(name, "ARGV") || !strcmp(name, "ENV") || !strcmp(name, "SIG") || !strcmp(name, "INC");
}

// Prepares the text of a non-single-quoted string in place of its STR and
// returns the ITEM for it.
EXPR *prepare_string(STR *str, QUOTE_KIND kind, int mode, bool quote_like) {
    bool list_mode = mode & TERM_LIST;
    const char *keep = list_mode ? keep_list : keep_plain;
    std::string t(str->buf ? str->buf : "", str->length);
    size_t len = t.size();

    // Pre-scan: \1 becomes $1 outside quote-like strings; find what needs
    // interpolating.
    bool interp = false;
    // The scan steps over escaped characters, so `\$` does not count as a variable. `\1` turns
    // into `$1` only if no further digit follows, which leaves `\12` as an octal escape.
    for (size_t i = 0; i < len; i++) {
        if (t[i] == '\\' && i + 1 < len) {
            if (!quote_like && t[i + 1] >= '1' && t[i + 1] <= '9' && !(i + 2 < len && chr_is_digit(t[i + 2]))) {
                t[i] = '$';
            } else {
                i++;
                // Case escapes act on text known only at run time, so they need a template even
                // without a variable.
                if (strchr("lLuUE", t[i])) interp = true;
                continue;
            }
        }
        if ((t[i] == '$' && is_interp_dollar(t.data(), i, len, quote_like)) || (t[i] == '@' && i + 1 < len))
            interp = true;
    }
    // Commands and file-name patterns are never constants here, even without variables.
    bool constant = !interp && kind == Q_DOUBLE;

    // Escape pass. Ranges can make the text longer, so it is built apart.
    std::string out;
    out.reserve(len);
    // Stops the end of one range from starting another: `a-c-e` gives a, b, c, `-`, e.
    bool after_range = false;
    size_t i = 0;
    auto escape_byte = [&](size_t &k) -> void {
        // k at the backslash, which is not the last byte
        char c = t[k + 1];
        // Up to three octal digits are used: `\101` is 65, `A`, and k moves on by 1 + 3.
        if (c >= '0' && c <= '7') {
            int32_t used = 0;
            uint32_t v = num_scan_octal(t.data() + k + 1, 3, &used);
            out += static_cast<char>(v & 0xFF);
            k += 1 + static_cast<size_t>(used);
            return;
        }
        if (c == 'x') {
            int32_t used = 0;
            size_t avail = len - (k + 2);
            uint32_t v = num_scan_hex(t.data() + k + 2, avail < 2 ? static_cast<int32_t>(avail) : 2, &used);
            out += static_cast<char>(v & 0xFF);
            k += 2 + static_cast<size_t>(used);
            return;
        }
        // Flipping bit 0x40 gives the control code: `\ca` becomes `A`, 0x41, and then 0x01.
        if (c == 'c') {
            char b = k + 2 < len ? t[k + 2] : '\0';
            if (chr_is_lower(b)) b = static_cast<char>(b - 'a' + 'A');
            out += static_cast<char>(b ^ 0x40);
            k += k + 2 < len ? 3 : 2;
            return;
        }
        // Pairs of escape letter and resulting byte, hence the step of two.
        const char *named = "b\bn\nr\rf\ft\te\033a\007";
        for (const char *p = named; *p; p += 2)
            if (*p == c) {
                out += p[1];
                k += 2;
                return;
            }
        // An escaped `-` is emitted here and so never reaches the range test in the loop below.
        if (list_mode && c == '-') {
            out += '-';
            k += 2;
            return;
        }
        // In a template `\$` keeps its backslash, or the later interpolation would take the `$`
        // for a variable. A constant is not processed again, so there the backslash goes.
        if (!constant && c && strchr(keep, c)) out += '\\';
        out += c;
        k += 2;
    };
    while (i < len) {
        char c = t[i];
        // A `-` is a range only with a character before and after it; at either end of the list it
        // stands for itself.
        if (list_mode && c == '-' && i != 0 && i + 1 < len && !after_range && !out.empty()) {
            i++;
            if (t[i] == '\\' && i + 1 < len) escape_byte(i);
            else out += t[i++];
            // Both ends are taken back off the output and the whole run is written instead: `a-e`
            // gives `abcde`. Unsigned values keep bytes above 127 in order, and the wider loop
            // counter lets a range end at 255. If the low end is the greater, nothing is written.
            unsigned char high = static_cast<unsigned char>(out.back());
            out.pop_back();
            unsigned char low = static_cast<unsigned char>(out.back());
            out.pop_back();
            for (unsigned v = low; v <= high; v++) out += static_cast<char>(v);
            after_range = true;
            continue;
        }
        after_range = false;
        if (!list_mode && ((c == '$' && is_interp_dollar(t.data(), i, len, quote_like)) || (c == '@' && i + 1 < len))) {
            size_t from = i;
            char *base = t.data();
            char *p = base + i;
            // For `$#name` the reading starts at the `#`, so that the name after it is found.
            bool last_index = c == '$' && p[1] == '#' && i + 2 < len && (chr_is_alpha(p[2]) || p[2] == '_');
            char *after = lex_read_identifier(last_index ? p + 1 : p, base + len, lex_tokenbuf);
            // Scalar names are looked up while compiling; of the `@` names, only the four special
            // ones are.
            if (c == '$') sym_lookup(lex_tokenbuf, 1);
            else if (is_forced_array(lex_tokenbuf)) sym_lookup(lex_tokenbuf, 1);
            size_t to = static_cast<size_t>(after - base);
            // The variable is copied exactly as written, since its value is filled in at run time.
            out.append(t, from, to - from);
            i = to;
            continue;
        }
        if (c == '\\' && i + 1 < len) {
            escape_byte(i);
            continue;
        }
        out += c;
        i++;
    }
    str_set_counted(str, out.data(), static_cast<uint32_t>(out.size()));

    if (kind == Q_BACKTICK) return item_of(A_BACKTICK, str);
    if (kind == Q_GLOB) {
        // Each file-name pattern gets a generated symbol of its own, with an I/O handle and the
        // pattern as its scalar. The pattern is copied there, so str is released.
        STAB *gen = sym_generate();
        if (!stab_io(gen)) stab_slots(gen)->handle = io_create();
        str_copy(stab_scalar(gen), str);
        str_release(str);
        return item_of(A_GLOB, gen);
    }
    return item_of(constant ? A_LITERAL : A_DOUBLEQUOTE, str);
}

// Gives back spare room once the text is complete, keeping one byte for the terminator: 10 bytes
// of text in a room of 80 shrink to 11. The buffer may move.
void trim_room(STR *str) {
    if (str->capacity > str->length + 5u) {
        str->buf = static_cast<char *>(mem_realloc(str->buf, str->length + 1u));
        str->capacity = static_cast<uint16_t>(str->length + 1u);
    }
}

// Reads a delimited string whose opening delimiter is at s.
char *read_string(char *s, QUOTE_KIND kind, int mode, bool quote_like) {
    uint16_t first = cmd_current->line;
    if (s >= lex_buf_end) eof_in_string(first);
    char open = *s;
    char close = closing_delimiter(open);
    STR *str = str_alloc(80);
    lex_lower_start_line();
    lex_string_first_line = first;
    lex_string_open_delim = open;
    lex_string_close_delim = close;
    const char *keep = kind == Q_SINGLE ? nullptr : (mode & TERM_LIST) ? keep_list : keep_plain;
    str_set_counted(str, "", 0);
    s++;
    for (;;) {
        char *p = str_append_until(str, s, lex_buf_end, close, keep);
        // A missing closer means the text goes on in the next record; what was read so far is
        // already in str.
        if (p && p < lex_buf_end) {
            s = p + 1;
            break;
        }
        if (!string_next_record()) eof_in_string(first);
        s = lex_linestr->buf;
    }
    // Compared with lex_string_first_line by the error reporter: a later closing line marks a
    // multi-line string.
    lex_string_close_line = cmd_current->line;
    trim_room(str);
    if (kind == Q_SINGLE) {
        lex_value.expr = item_of(A_LITERAL, str);
        return s;
    }
    lex_value.expr = prepare_string(str, kind, mode, quote_like);
    return s;
}

char *read_here_doc(char *s) {
    // s after `<<`
    bool in_eval = !lex_stream;
    // An eval has its whole source in the buffer, so a leading newline ties the terminator to a
    // line start. From a script each record is one line and is compared from its beginning.
    std::string term = in_eval ? "\n" : "";
    char quote = '"';
    if (s < lex_buf_end && (*s == '"' || *s == '\'' || *s == '`')) {
        quote = *s;
        char *q = s + 1;
        char *e = q;
        while (e < lex_buf_end && *e != quote) e++;
        if (e >= lex_buf_end) err_fatal("EOF in string");
        term.append(q, e);
        s = e + 1;
    } else {
        // `<<\EOT` means the same as `<<'EOT'`: no interpolation.
        if (s < lex_buf_end && *s == '\\') {
            quote = '\'';
            s++;
        }
        char *e = s;
        while (e < lex_buf_end && chr_is_word(*e)) e++;
        term.append(s, e);
        s = e;
    }
    term += '\n';
    uint16_t first = cmd_current->line;

    // The rest of the operator's line.
    STR *rest;
    if (!in_eval) {
        // Saved because the records read for the body replace the line buffer; it is put back
        // after the terminator.
        rest = str_from_text(s, static_cast<uint32_t>(lex_buf_end - s));
        s = lex_buf_end;
    } else {
        // From the byte before the position through the newline, which the
        // rest keeps so that the line after the terminator stays a line.
        char *from = s - 1;
        char *e = static_cast<char *>(memchr(s, '\n', static_cast<size_t>(lex_buf_end - s)));
        if (!e) e = lex_buf_end;
        char *stop = e < lex_buf_end ? e + 1 : e;
        rest = str_from_text(from, static_cast<uint32_t>(stop - from));
        s = e;
    }
    QUOTE_KIND kind = quote == '\'' ? Q_SINGLE : quote == '`' ? Q_BACKTICK : Q_DOUBLE;
    if (kind == Q_BACKTICK) lex_exec_hook();
    lex_string_first_line = first;
    lex_string_open_delim = '<';
    lex_string_close_delim = '<';

    STR *body = str_alloc(80);
    str_set_counted(body, "", 0);
    if (in_eval) {
        char *found = nullptr;
        // s is on the newline that ends the operator's line, so an empty body matches at once.
        // Each newline passed raises the line; the matching one is counted after the loop.
        for (char *p = s; p + term.size() <= lex_buf_end; p++) {
            if (*p == term[0] && memcmp(p, term.data(), term.size()) == 0) {
                found = p;
                break;
            }
            if (*p == '\n') next_line();
        }
        if (!found) {
            str_release(rest);
            str_release(body);
            eof_in_string(first);
        }
        next_line();  // the newline that opens the terminator line
        char *body_start = s < lex_buf_end ? s + 1 : s;
        // The body includes the newline before the terminator. For an empty body found + 1 equals
        // body_start, and body stays empty.
        if (found + 1 > body_start) str_set_counted(body, body_start, static_cast<uint32_t>(found + 1 - body_start));
        char *after = found + term.size();
        // rest must be completed before lex_linestr is replaced below, as after points into the
        // old text.
        str_append_counted(rest, after, static_cast<uint32_t>(lex_buf_end - after));
        str_set_counted(lex_linestr, rest->buf, rest->length);
        lex_set_buf_end();
        lex_token_start = lex_prev_token_start = lex_linestr->buf;
        // Skips the extra byte that was kept in front of the rest.
        s = lex_linestr->length ? lex_linestr->buf + 1 : lex_linestr->buf;
    } else {
        for (;;) {
            if (!string_next_record()) {
                str_release(rest);
                str_release(body);
                eof_in_string(first);
            }
            if (lex_linestr->length >= term.size() && memcmp(lex_linestr->buf, term.data(), term.size()) == 0) {
                // Joins the rest of the operator's line to the terminator line: `EOT` and `;`
                // become `EOT ;`. The scan resumes at offset 4, on the `;`, because term counts
                // its newline.
                lex_linestr->buf[lex_linestr->length - 1] = ' ';
                str_append_counted(lex_linestr, rest->buf, rest->length);
                lex_set_buf_end();
                lex_token_start = lex_prev_token_start = lex_linestr->buf;
                s = lex_linestr->buf + term.size();
                break;
            }
            str_append_counted(body, lex_linestr->buf, lex_linestr->length);
        }
    }
    lex_string_close_line = cmd_current->line;
    str_release(rest);
    if (kind == Q_SINGLE) lex_value.expr = item_of(A_LITERAL, body);
    else lex_value.expr = prepare_string(body, kind, 0, true);
    return s;
}

char *read_angle(char *s) {
    // s at `<`
    char *q = s + 1;
    char *e = q;
    // This copy serves to classify the operator and to look up names; a file-name pattern is read
    // again from the `<` by read_string.
    std::string text;
    while (e < lex_buf_end && *e != '>') {
        if (*e == '\\' && e + 1 < lex_buf_end && e[1] == '>') {
            text += '>';
            e += 2;
            continue;
        }
        if (*e == '\\' && e + 1 < lex_buf_end && e[1] == '\\') {
            text += "\\\\";
            e += 2;
            continue;
        }
        text += *e++;
    }
    if (e >= lex_buf_end) err_fatal("Unterminated <> operator");
    size_t k = text[0] == '$' ? 1 : 0;
    bool plain = true;
    for (size_t j = k; j < text.size(); j++)
        if (!(chr_is_word(text[j]) || text[j] == '\'')) plain = false;
    if (!plain) {
        lex_exec_hook();
        return read_string(s, Q_GLOB, 0, true);
    }
    // `<>` reads from ARGV.
    if (text.empty()) text = "ARGV";
    if (text[0] == '$') {
        lex_value.expr = item_of(A_INDREAD, sym_lookup(text.c_str() + 1, 1));
        return e + 1;
    }
    STAB *h = sym_lookup(text.c_str(), 1);
    if (!stab_io(h)) stab_slots(h)->handle = io_create();
    if (text == "ARGV") {
        sym_ensure_array(h);
        // ARGV also needs its array, and it is flagged so that reading starts afresh.
        stab_io(h)->flags |= IOF_ARGV | IOF_START;
    }
    lex_value.expr = item_of(A_READ, h);
    return e + 1;
}

}  // namespace

char *lex_read_term(char *s, int mode) {
    lex_value.expr = nullptr;
    char c = *s;
    switch (c) {
    case '"':
        return read_string(s, Q_DOUBLE, mode, true);
    case '\'':
        return read_string(s, Q_SINGLE, mode, false);
    case '`':
        lex_exec_hook();
        return read_string(s, Q_BACKTICK, mode, true);
    case 'q':
        s++;
        if (s < lex_buf_end && *s == 'q') return read_string(s + 1, Q_DOUBLE, mode, true);
        if (s < lex_buf_end && *s == 'x') {
            lex_exec_hook();
            return read_string(s + 1, Q_BACKTICK, mode, true);
        }
        return read_string(s, Q_SINGLE, mode, false);
    case '<':
        // In the other modes `<` is merely an opening delimiter, not a here-document or a read.
        if (mode != TERM_PLAIN) return read_string(s, Q_DOUBLE, mode, true);
        if (s + 1 < lex_buf_end && s[1] == '<') return read_here_doc(s + 2);
        return read_angle(s);
    default:
        if (chr_is_digit(c) || c == '.') return lex_read_number(s);
        // Any other character is a delimiter chosen by the caller. The text is not quote-like, so
        // `\1` and a `$` before `|` get the pattern treatment.
        return read_string(s, Q_DOUBLE, mode, false);
    }
}
