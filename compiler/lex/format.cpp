// Format pictures. After `format NAME =` the tokenizer hands the following
// lines here: picture lines are cut into FMTFIELD records (the text before
// each field, then the field; one end-of-line record per line), and each
// picture line with fields keeps its values line as list source text that
// `write` compiles on first use. Reading stops at a line holding only ".",
// which stays in the line buffer with the scan position at its start.
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/tree/construct.h"
#include "compiler/lex/toke.h"
#include "compiler/error.h"
#include "platform/chars.h"
#include "values/mem.h"
#include "values/messages.h"
#include "values/search.h"
#include "regex/regexp.h"
#include "values/narrow.h"
#include "values/stab.h"
#include "values/str.h"

namespace {

// One source line: [start, end), the newline included when there is one.
struct LINE {
    char *start = nullptr;
    char *end = nullptr;
};

// The next line of the format, reading a record from the script stream
// when the buffer is used up; each line taken raises the current line.
bool next_line(LINE &ln) {
    if (lex_pos >= lex_buf_end) {
        if (!lex_stream) return false;
        if (!lex_read_script_line(lex_linestr, lex_stream, false)) {
            // Nothing is left for the tokenizer to read after the error.
            str_set_counted(lex_linestr, "", 0);
            lex_set_buf_end();
            lex_pos = lex_linestr->buf;
            lex_token_start = lex_prev_token_start = nullptr;
            return false;
        }
        if (lex_opt_d) lex_store_debug_line(lex_linestr);
        lex_set_buf_end();
        lex_pos = lex_linestr->buf;
        // Reading may have moved the buffer: the tokens read before are gone.
        lex_token_start = lex_prev_token_start = nullptr;
        if (lex_pos >= lex_buf_end) return false;
    }
    cmd_current->line = uint16_of(cmd_current->line + 1);
    ln.start = lex_pos;
    char *p = lex_pos;
    while (p < lex_buf_end && *p != '\n') p++;
    if (p < lex_buf_end) p++;
    ln.end = p;
    lex_pos = p;
    return true;
}

bool is_terminator(const LINE &ln) {
    const char *p = ln.start;
    if (p >= ln.end || *p != '.') return false;
    for (p++; p < ln.end; p++)
        if (!chr_is_space_tab_nl(*p)) return false;
    return true;
}

bool is_exact_dot(const LINE &ln) {
    size_t n = static_cast<size_t>(ln.end - ln.start);
    return (n == 1 && ln.start[0] == '.') || (n == 2 && ln.start[0] == '.' && ln.start[1] == '\n');
}

FMTFIELD *new_record(const char *text, size_t len) {
    FMTFIELD *f = static_cast<FMTFIELD *>(mem_calloc(1, sizeof(FMTFIELD)));
    f->literal = static_cast<char *>(mem_alloc(len + 1));
    memcpy(f->literal, text, len);
    f->literal[len] = '\0';
    f->literal_len = uint16_of(static_cast<long long>(len));
    return f;
}

// Values written without commas under a line of several fields: items are
// separated by blanks, quoted items and variables are copied whole.
std::string comma_separated(const char *p, const char *e) {
    std::string out = "(";
    auto sep = [](char c) { return chr_is_space_tab_nl(c) || c == ';'; };
    auto follows_item = [&](const char *q) {
        if (q < e && (*q == '$' || *q == '\'' || *q == '"')) out += ',';
    };
    while (p < e && (*p == ' ' || *p == '\t')) p++;
    while (p < e) {
        char c = *p;
        if (sep(c)) {
            while (p < e && sep(*p)) p++;
            out += ',';
        } else if (c == '"' || c == '\'') {
            const char *q = p + 1;
            while (q < e && !(*q == c && q[-1] != '\\')) q++;
            if (q < e) q++;
            out.append(p, static_cast<size_t>(q - p));
            p = q;
            follows_item(p);
        } else if (c == '$') {
            char name[LEX_TOKEN_BUF_SIZE];
            name[0] = '\0';
            char *q = lex_read_identifier(const_cast<char *>(p), const_cast<char *>(e), name);
            if (q <= p) q = const_cast<char *>(p) + 1;
            out.append(p, static_cast<size_t>(q - p));
            p = q;
            follows_item(p);
        } else {
            parse_report_error("Please use commas to separate fields");
            p++;
        }
    }
    if (out.back() != ',' && out.back() != '(') out += ',';
    out += "$$);";
    return out;
}

}  // namespace

FMTFIELD *lex_read_format() {
    FMTFIELD *first = nullptr;
    FMTFIELD **tail = &first;
    auto add = [&](FMTFIELD *f) {
        *tail = f;
        tail = &f->next;
    };
    LINE ln;
    for (;;) {
        char *line_start = lex_pos;
        if (!next_line(ln)) {
            parse_report_error("Format not terminated");
            return first;
        }
        if (is_terminator(ln)) {
            lex_pos = line_start;
            return first;
        }
        if (ln.start[0] == '#') continue;

        std::string text(ln.start, static_cast<size_t>(ln.end - ln.start));
        uint8_t line_flags = 0;
        FMTFIELD *line_first_field = nullptr;
        int fields = 0;
        size_t pos = 0;
        for (;;) {
            size_t lit = pos;
            while (pos < text.size() && text[pos] != '@' && text[pos] != '^') {
                if (text[pos] == '~') {
                    line_flags |= FF_SUPPRESS;
                    text[pos] = ' ';
                    if (pos + 1 < text.size() && text[pos + 1] == '~') {
                        line_flags |= FF_REPEAT;
                        text[++pos] = ' ';
                    }
                }
                pos++;
            }
            if (pos >= text.size()) {
                FMTFIELD *eol = new_record(text.data() + lit, pos - lit);
                eol->kind = FK_END;
                eol->fflags = line_flags;
                add(eol);
                break;
            }
            FMTFIELD *f = new_record(text.data() + lit, pos - lit);
            size_t start = pos;
            bool chop = text[pos] == '^';
            if (chop) f->fflags |= FF_CHOP;
            pos++;
            char c = pos < text.size() ? text[pos] : '\0';
            bool lines_field = false;
            if (c == '#' || (c == '.' && !(pos + 1 < text.size() && text[pos + 1] == '.'))) {
                f->kind = FK_NUMBER;
                while (pos < text.size() && text[pos] == '#') pos++;
                if (pos < text.size() && text[pos] == '.') {
                    f->fflags |= FF_DECIMAL;
                    pos++;
                    size_t d = pos;
                    while (pos < text.size() && text[pos] == '#') pos++;
                    f->decimals = uint16_of(static_cast<long long>(pos - d));
                }
            } else if (c == '*') {
                f->kind = FK_LINES;
                pos++;
                lines_field = true;
            } else if (c == '<' || c == '>' || c == '|') {
                f->kind = c == '<' ? FK_LEFT : c == '>' ? FK_RIGHT : FK_CENTRE;
                while (pos < text.size() && text[pos] == c) pos++;
            } else {
                f->kind = FK_LEFT;
            }
            if (chop && pos < text.size() && text[pos] == '.') {
                f->fflags |= FF_MORE;
                while (pos < text.size() && text[pos] == '.') pos++;
            }
            f->width = uint16_of(static_cast<long long>(pos - start));
            add(f);
            if (!line_first_field) line_first_field = f;
            fields++;
            if (lines_field) {
                // The rest of an @* line reads as empty.
                FMTFIELD *eol = new_record("", 0);
                eol->kind = FK_END;
                eol->fflags = line_flags;
                add(eol);
                break;
            }
        }
        if (!fields) continue;

        // The values line (comment lines skipped).
        LINE vl;
        for (;;) {
            char *values_start = lex_pos;
            if (!next_line(vl)) {
                parse_report_error("Format not terminated");
                return first;
            }
            if (vl.start[0] == '#') continue;
            if (is_exact_dot(vl)) {
                parse_report_error("Missing values line");
                lex_pos = values_start;
                return first;
            }
            break;
        }
        const char *v = vl.start;
        const char *ve = vl.end;
        if (ve > v && ve[-1] == '\n') ve--;
        std::string src;
        if (fields >= 2 && !memchr(v, ',', static_cast<size_t>(ve - v))) {
            src = comma_separated(v, vl.end);
        } else {
            src = "(";
            src.append(v, static_cast<size_t>(ve - v));
            src += ",$$);";
        }
        STR *values = str_from_text(src.data(), static_cast<uint32_t>(src.size()));
        values->num.datum = sym_current_package;
        line_first_field->values_src = values;
        line_first_field->line = cmd_current->line;
    }
}

void format_release(FMTFIELD *f) {
    while (f) {
        FMTFIELD *next = f->next;
        expr_release(f->expr);
        if (f->values_src) str_release(f->values_src);
        free(f->literal);
        free(f);
        f = next;
    }
}

void (*format_drop_hook)(FMTFIELD *chain) = nullptr;

void format_replace(STAB_SLOTS *slots, FMTFIELD *chain) {
    if (!slots) {
        format_release(chain);
        return;
    }
    FMTFIELD *old = slots->format;
    slots->format = chain;
    if (format_drop_hook) format_drop_hook(old);
    else format_release(old);
}
