// Stand-ins for functions and state of modules not built yet. They are weak,
// so a real definition elsewhere in the core wins; each goes when its module
// lands.
#define PENDING __attribute__((weak))
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/toke.h"
#include "pending/back_pending.h"
#include "values/str.h"

// Replaced by compiler/error.cpp.
PENDING int parse_report_error(const char *message) {
    fprintf(stderr, "%s\n", message);
    return 0;
}

// Replaced by the file and handle operators.
PENDING int str_is_numeric(STR *s) {
    const char *t = str_text(s);
    while (*t == ' ' || *t == '\t') t++;
    if (*t == '+' || *t == '-') t++;
    bool digits = false;
    while (isdigit(static_cast<unsigned char>(*t))) { t++; digits = true; }
    if (*t == '.') t++;
    while (isdigit(static_cast<unsigned char>(*t))) { t++; digits = true; }
    if (digits && (*t == 'e' || *t == 'E')) {
        t++;
        if (*t == '+' || *t == '-') t++;
        while (isdigit(static_cast<unsigned char>(*t))) t++;
    }
    return digits && *t == '\0';
}

// Replaced by the pattern compiler.
PENDING void rx_free(REGEXP *r) { free(r); }

// Replaced by the tokenizer.
PENDING uint16_t statement_start_line = 0xFFFF;
PENDING bool lex_opt_d = false;
PENDING char lex_tokenbuf[LEX_TOKEN_BUF_SIZE];
PENDING char *lex_pos = nullptr;
PENDING char *lex_buf_end = nullptr;
PENDING FILE *lex_stream = nullptr;
PENDING STR *lex_linestr = nullptr;
PENDING uint32_t lex_sub_line = 0;
PENDING char *lex_brace_expr = nullptr;

PENDING char *lex_read_identifier(char *s, char *limit, char *dest) {
    size_t n = 0;
    s++;
    while (s < limit && (isalnum(static_cast<unsigned char>(*s)) || *s == '_' || *s == '\'') &&
           n + 1 < LEX_TOKEN_BUF_SIZE)
        dest[n++] = *s++;
    if (n == 0 && s < limit && n + 1 < LEX_TOKEN_BUF_SIZE) dest[n++] = *s++;
    dest[n] = '\0';
    return s;
}

PENDING void lex_set_buf_end() {
    lex_buf_end = lex_linestr->buf + lex_linestr->length;
}

PENDING bool lex_read_script_line(STR *dst, FILE *stream, bool append) {
    if (!append) str_set_counted(dst, "", 0);
    bool got = false;
    int c;
    while ((c = fgetc(stream)) != EOF) {
        char ch = static_cast<char>(c);
        str_append_counted(dst, &ch, 1);
        got = true;
        if (ch == '\n') break;
    }
    return got;
}

PENDING void lex_store_debug_line(STR *record) {}
