// Token dump for the tokenizer tests: runs the tokenizer over a script text
// (read as a script stream, or compiled as an eval text) and renders every
// token with its value and the expectation it leaves, e.g.
//   SCALAR($a)/0 ADDITIVE(SUBTRACT)/1 TERM(LITERAL 1)/0 ';'/1
// and checks tables of texts against the tokens they must give.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/tree/cmd.h"
#include "compiler/error.h"
#include "compiler/tree/expr.h"
#include "compiler/tree/spat.h"
#include "compiler/lex/toke.h"
#include "exec/run/save.h"
#include "values/messages.h"
#include "values/stab.h"
#include "values/str.h"

inline const char *lex_test_token_name(int t) {
    // The names are picked by t - TK_BAREWORD, so their order has to match the token codes without
    // a gap. A token added in the middle needs its name at the same place here.
    static const char *const names[] = {
        "BAREWORD", "LABEL", "RESERVED", "OPEN", "SELECT", "LOOP_EXIT", "RANGE", "USING", "FORMAT", "DO",
        "SHIFT", "PUSH_LIKE", "POP", "LVALUE_FN", "WHILE", "UNTIL", "IF", "UNLESS", "ELSE", "ELSIF",
        "CONTINUE", "SPLIT", "SPRINTF", "FOR", "HANDLE_OPT", "HANDLE_ARG1", "HANDLE_ARG2", "HANDLE_ARG3",
        "TWO_HANDLES", "SOCKETPAIR", "FN_NOARG", "FN_ONEARG", "FN_TWOARG", "FN_POSITION", "FN_THREEARG",
        "FN_FOURARG", "FN_FIVEARG", "HASH_FN", "DBMOPEN", "FN_LIST_LEAD", "SUB", "FILE_TEST", "LOCAL",
        "DELETE", "RELATIONAL", "EQUALITY", "MULTIPLICATIVE", "ADDITIVE", "PACKAGE", "CALL_AMPER",
        "FORMAT_BODY", "SCALAR", "LAST_INDEX", "ARRAY", "HASH", "GLOB_NAME", "SUBSTITUTE", "MATCH", "TERM",
        "TRANSLATE", "LIST_OP", "OR", "AND", "UNARY_NAMED", "SHIFT_LEFT", "SHIFT_RIGHT", "BIND", "BIND_NOT",
        "UNARY_PREC", "POWER", "INCREMENT", "DECREMENT",
    };
    return t >= TK_BAREWORD && t <= TK_DECREMENT ? names[t - TK_BAREWORD] : "?";
}

// Printable form of a text: control bytes as \ooo.
inline std::string lex_test_printable(const char *p, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++) {
        // Made unsigned so that bytes from 128 up do not turn negative: 0x80 prints as \200 and a
        // newline as \012.
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (c < 32 || c > 126) {
            char b[8];
            snprintf(b, sizeof b, "\\%03o", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

inline std::string lex_test_name(STAB *s) {
    const char *n = stab_name(s);
    return lex_test_printable(n, strlen(n));
}

inline std::string lex_test_operand(const EXPR_SLOT &a) {
    // The mask removes the other bits of kind, which leaves a value that can index
    // operand_kind_names.
    unsigned kind = a.kind & A_KIND_MASK;
    std::string out = operand_kind_names[kind];
    switch (kind) {
    case A_LITERAL:
    case A_DOUBLEQUOTE:
    case A_BACKTICK: {
        STR *s = a.p.str;
        out += " ";
        // A string holding text prints its bytes, and the number is used only when there is no
        // text. With neither, nothing follows the space.
        if (s->flags) out += lex_test_printable(s->buf, s->length);
        else if (s->num_ok) {
            char b[40];
            // Fifteen digits keep decimal fractions short, so 0.1 prints as 0.1.
            snprintf(b, sizeof b, "%.15g", s->num.number);
            out += b;
        }
        break;
    }
    case A_STAB: case A_LVAL: case A_READ: case A_INDREAD: case A_WORD:
        out += " " + lex_test_name(a.p.stab);
        break;
    case A_GLOB:
        // For a glob the useful part is the text in the stab's scalar, so that is shown instead of
        // the stab's name.
        out += " " + lex_test_printable(str_text(stab_scalar(a.p.stab)), str_length(stab_scalar(a.p.stab)));
        break;
    default:
        break;
    }
    return out;
}

// The token decides which member of lex_value is read, so this has to run before the next token
// overwrites it.
inline std::string lex_test_value(int t) {
    switch (t) {
    case TK_BAREWORD: case TK_LABEL:
        return lex_value.text;
    case TK_SCALAR: return std::string("$") + lex_test_name(lex_value.stab);
    case TK_LAST_INDEX: return std::string("$#") + lex_test_name(lex_value.stab);
    case TK_ARRAY: return std::string("@") + lex_test_name(lex_value.stab);
    case TK_HASH: return std::string("%") + lex_test_name(lex_value.stab);
    case TK_GLOB_NAME: return std::string("*") + lex_test_name(lex_value.stab);
    case TK_TERM:
        // A TERM's single operand sits in arg[1].
        return lex_test_operand(lex_value.expr->arg[1]);
    case TK_MATCH: case TK_SUBSTITUTE: case TK_TRANSLATE:
        return opcode_names[lex_value.expr->opcode];
    case TK_RANGE: case TK_WHILE: case TK_UNTIL: case TK_IF: case TK_UNLESS: case TK_ELSIF: case TK_FOR:
    case TK_SUB:
        return std::to_string(lex_value.ival);
    case TK_LOOP_EXIT: case TK_PUSH_LIKE: case TK_LVALUE_FN: case TK_SPRINTF: case TK_HANDLE_OPT:
    case TK_HANDLE_ARG1: case TK_HANDLE_ARG2: case TK_HANDLE_ARG3: case TK_TWO_HANDLES: case TK_SOCKETPAIR:
    case TK_FN_NOARG: case TK_FN_ONEARG: case TK_FN_TWOARG: case TK_FN_POSITION: case TK_FN_THREEARG:
    case TK_FN_FOURARG: case TK_FN_FIVEARG: case TK_HASH_FN: case TK_DBMOPEN: case TK_FN_LIST_LEAD:
    case TK_FILE_TEST: case TK_RELATIONAL: case TK_EQUALITY: case TK_MULTIPLICATIVE: case TK_ADDITIVE:
    case TK_LIST_OP: case TK_UNARY_NAMED:
        // For these tokens ival is an opcode, printed by name, as in ADDITIVE(SUBTRACT).
        return opcode_names[lex_value.ival];
    default:
        // An empty value makes the renderer leave out the parentheses.
        return "";
    }
}

inline std::string lex_test_render(int t) {
    std::string out;
    // Codes from TK_BAREWORD up are named tokens. Below them 0 is the end, 1 an error, and other
    // codes are the character itself, so 59 prints as ';'.
    if (t >= TK_BAREWORD) {
        out = lex_test_token_name(t);
        std::string v = lex_test_value(t);
        if (!v.empty()) out += "(" + v + ")";
    } else if (t == 0) {
        out = "END";
    } else if (t == 1) {
        out = "ERROR";
    } else {
        out = std::string("'") + static_cast<char>(t) + "'";
    }
    // lex_expect is read after the token was taken, so the number tells what the tokenizer expects
    // next.
    return out + "/" + std::to_string(lex_expect);
}

// Resets the tokenizer and the placeholder statement for a new text.
inline void lex_test_reset() {
    // lex_test_run does not call this function, so the test has to. Line and file are set through
    // cmd_compiling, which is also where the run reads its last line.
    cmd_current = &cmd_compiling;
    cmd_compiling.line = 0;
    // Made only once, so symbols from earlier texts in the same process remain.
    if (!sym_main_package) sym_make_main_package();
    if (!savestack) save_init();
    cmd_compiling.file = sym_source_file("t.vk");
    lex_expect = EXPECT_STATEMENT;
    statement_start_line = 0xFFFF;
    lex_preamble_pending = true;
    lex_format_pending = false;
    lex_last_unary = nullptr;
    lex_opt_n = lex_opt_p = lex_opt_l = lex_opt_a = lex_opt_d = lex_opt_P = lex_opt_x = lex_opt_w = false;
    lex_script_is_stdin = false;
    in_eval_depth = 0;
    parse_error_count = 0;
    lex_value.expr = nullptr;
}

// The tokenizer's line buffer, shared by every text a test tokenizes.
inline STR *lex_test_linestr() {
    static STR *linestr = str_alloc(0);
    return linestr;
}

// Points the tokenizer at text read as a script stream, from a temporary
// file; the file is returned for tests that look at it after the script.
inline FILE *lex_test_start_stream(const std::string &text) {
    FILE *f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    str_set_text(lex_test_linestr(), "");
    lex_start(lex_test_linestr(), f);
    return f;
}

// Points the tokenizer at text compiled as an eval text: all of it in the
// line buffer, no preamble, counted from line 1.
inline void lex_test_start_eval(const std::string &text) {
    in_eval_depth = 1;
    str_set_counted(lex_test_linestr(), text.data(), static_cast<uint32_t>(text.size()));
    lex_start(lex_test_linestr(), nullptr);
    lex_preamble_pending = false;
    cmd_compiling.line = 1;
}

// Closes the script stream, unless the end of the script already has.
inline void lex_test_end_stream() {
    if (lex_stream) fclose(lex_stream);
    lex_stream = nullptr;
}

struct LEX_RUN {
    std::string tokens;
    uint16_t last_line = 0;
};

// Tokenizes text read as a script stream (eval = false) or as an eval
// text, up to the end of input or max tokens.
inline LEX_RUN lex_test_run(const std::string &text, bool eval = false, int max = 200) {
    if (eval) lex_test_start_eval(text);
    else lex_test_start_stream(text);
    LEX_RUN run;
    for (int i = 0; i < max; i++) {
        int t = lex_next_token();
        if (!run.tokens.empty()) run.tokens += " ";
        run.tokens += lex_test_render(t);
        if (t == 0) break;
    }
    run.last_line = cmd_compiling.line;
    lex_test_end_stream();
    return run;
}

// A table row of the token-dump tests: a text and the tokens it must give.
struct DUMP_CASE {
    const char *name;
    std::string text;
    const char *tokens;
};

// Tokenizes each text of a table from a fresh tokenizer, naming each
// failure.
template <size_t N>
void lex_test_table(const DUMP_CASE (&cases)[N], bool eval = false) {
    for (const DUMP_CASE &c : cases) {
        lex_test_reset();
        EXPECT_EQ(lex_test_run(c.text, eval).tokens, c.tokens) << c.name;
    }
}
