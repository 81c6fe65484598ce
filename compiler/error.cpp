// Compile-error reporting. Every compile error gets the place it was found
// (the text near it, else the look-ahead), the file and line, and a hint
// when a multi-line string may have run away; inside an eval the text goes
// to $@, else to standard error. Compilation goes on; the tenth error stops
// the program.
#include "compiler/error.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "compiler/tree/cmd.h"
#include "compiler/lex/toke.h"
#include "platform/chars.h"
#include "values/messages.h"
#include "values/stab.h"
#include "values/str.h"

// parse_report_error builds its message in steps: it takes a context from the tokenizer's last two
// token starts, or from the look-ahead when those are no use, then adds file and line and perhaps
// the string hint. The finished text is delivered before the count is raised, so the tenth error
// is still shown before err_fatal. Text quoted from the line buffer has its high bits cleared
// first, because lex_list_op marks a parenthesis by setting that bit.
uint16_t parse_error_count;

namespace {

std::string unmarked(const char *from, const char *to) {
    std::string out(from, to);
    for (char &c : out) c = static_cast<char>(c & 0x7F);
    return out;
}

const char *file_name() {
    STAB *f = cmd_current->file;
    STR *name = f ? stab_scalar(f) : nullptr;
    return name && name->flags && name->buf ? name->buf : "";
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The first vsnprintf only measures and the second writes. Each pass uses up a va_list, hence the
// copy.
std::string format(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    vsnprintf(out.data(), out.size() + 1, fmt, ap);
    va_end(ap);
    return out;
}

}  // namespace

// dest must have room for count + 1 bytes, since a terminator is added.
void parse_copy_unmarked(char *dest, const char *src, int count) {
    for (int i = 0; i < count; i++) dest[i] = static_cast<char>(src[i] & 0x7F);
    dest[count] = '\0';
}

int parse_report_error(const char *msg) {
    const char *pos = lex_pos, *last = lex_token_start, *prev = lex_prev_token_start;
    std::string context;
    if (prev && pos > prev && pos - prev < 200 && prev != last && last != pos) {
        while (prev < pos && chr_is_space(*prev)) prev++;
        context = "next 2 tokens \"" + unmarked(prev, pos) + "\"";
    } else if (last && pos > last && pos - last < 200) {
        while (last < pos && chr_is_space(*last)) last++;
        context = "next token \"" + unmarked(last, pos) + "\"";
    } else {
        int t = parse_lookahead;
        if (t > 256) context = "next token ???";
        else if (t == 0 || t == 127) context = "at EOF";
        else if (t < 32) context = format("next char ^%c", t + 64);
        else context = format("next char %c", t);
    }
    std::string text = format("%s in file %s at line %d, %s\n", msg, file_name(), cmd_current->line, context.c_str());
    if (cmd_current->line == lex_string_close_line && lex_string_first_line < lex_string_close_line)
        text += format("  (Might be a runaway multi-line %c%c string starting on line %d)\n",
                       lex_string_open_delim, lex_string_close_delim, lex_string_first_line);
    if (in_eval_depth) {
        STR *at = stab_scalar(sym_lookup("@", 1));
        // Errors are appended, so several from one eval add up in $@; an unset $@ becomes an empty
        // string first.
        if (!at->flags) str_set_text(at, "");
        str_append_counted(at, text.data(), static_cast<uint32_t>(text.size()));
    } else {
        fputs(text.c_str(), stderr);
    }
    parse_error_count = static_cast<uint16_t>(parse_error_count + 1);
    if (parse_error_count == 10) err_fatal("%s has too many errors.\n", file_name());
    return 0;
}
