// The parser driver: runs the LALR(1) tables that tools/parsegen.py makes
// from compiler/parse/grammar.y over the tokens of the current script text, calling
// each rule's action on reduction. A state whose only action is one reduction
// reduces without reading a token, so the actions that change the tokenizer's
// expectation run before the next token is scanned. The state and value
// stacks live in the driver's frame (200 entries) and grow once, to 300.
#pragma once
#include <cstdint>

struct STAB;
struct EXPR;
struct CMD;
struct FMTFIELD;

// A pair of statement chains: a block with its continue block or else part.
struct CMD_PAIR {
    CMD *first;
    CMD *second;
};

// One value cell of the value stack: what a token brings (see the token value
// cell of the tokenizer) or what a rule's action builds.
union PARSE_VALUE {
    int16_t ival;       // opcode, line number, range kind, save-stack fill
    char *text;         // heap text: barewords, labels
    STAB *stab;
    EXPR *expr;
    CMD *cmd;
    CMD_PAIR pair;
    FMTFIELD *fmt;
};

// Where the driver gets its tokens, where it reports, and what it runs on a
// reduction. parse_hooks starts as parse_default_hooks: the tokenizer
// (lex_next_token and its token value cell), the compile-error reporter and
// the grammar's actions. Tests put scripted ones in its place.
struct PARSE_HOOKS {
    int (*next_token)();                    // <= 0 is end of input
    void (*token_value)(PARSE_VALUE *cell); // the look-ahead's value
    int (*report_error)(const char *message);
    // rhs[1..n] are the right side's values; *value is preset to rhs[1]
    // (zero for an empty rule).
    void (*action)(int rule, PARSE_VALUE *rhs, PARSE_VALUE *value);
};
extern PARSE_HOOKS parse_hooks;
extern const PARSE_HOOKS parse_default_hooks;

enum : int {
    PARSE_STACK_INITIAL = 200,
    PARSE_STACK_MAX = 300,
};

// The look-ahead token number (a 16-bit value): PARSE_NO_LOOKAHEAD while
// none is held, TK_END at end of input. The error reporter reads it to say
// where the error is.
extern int parse_lookahead;
enum : int16_t { PARSE_NO_LOOKAHEAD = -2 };

// What parse_script gives.
enum : int16_t {
    PARSE_ACCEPTED = 0,        // possibly after reported and skipped syntax errors
    PARSE_ABANDONED = 1,
    PARSE_STACK_OVERFLOW = 2,
};

// Parses the text the tokenizer is pointed at.
int16_t parse_script();

// The grammar's rule actions (the default action hook).
void parse_run_action(int rule, PARSE_VALUE *rhs, PARSE_VALUE *value);
