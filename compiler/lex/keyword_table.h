// The keyword table: every reserved word with its token, the opcode it hands
// over and the side action the tokenizer takes. Words differ from keywords
// unless equal; only EQ NE LT GT LE GE are upper case.
#pragma once
#include <cstdint>

enum KEYWORD_ACTION : uint8_t {
    KA_PLAIN,       // token with value (opcode or none) and expectation
    KA_LINE,        // value: the current line
    KA_UNARY,       // lex_unary_op
    KA_LIST,        // lex_list_op
    KA_DO,
    KA_FORMAT,
    KA_FOR,
    KA_SUB,
    KA_SORT,
    KA_PRINT,       // print, printf
    KA_EXEC,        // exec, system
    KA_CHDIR,
    KA_EVAL,        // eval, require
    KA_STUDY,
    KA_VEC,
    KA_X,
    KA_WANTARRAY,
    KA_QUOTE,       // q qq qx
    KA_MATCH,       // m
    KA_SUBST,       // s
    KA_TRANS,       // tr y
};

enum : uint16_t { KV_NONE = 0xFFFF };

struct KEYWORD {
    const char *word;
    int token;
    uint16_t value;     // opcode, or KV_NONE
    int8_t expect;      // EXPECT_... after the word; the action may set another
    KEYWORD_ACTION action;
    bool lowers_start;  // lowers statement_start_line
};

// The entry for a word, or NULL for a bareword.
const KEYWORD *kw_find(const char *word);
int kw_count();
const KEYWORD *kw_at(int i);
