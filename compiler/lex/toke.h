// The tokenizer: turns the script text into the grammar's terminals, one per
// call of lex_next_token. It works in place on a line buffer holding one
// record of the script (or a whole eval text), reads further records itself,
// and leaves each token's value in lex_value. An expectation state decides
// whether `/ ? < % * & . - +` begin a term or are operators; a marked byte in
// the buffer lets one scan deliver two tokens (the `;` before every `}`, the
// parenthesised form of a list operator).
#pragma once
#include <cstdint>
#include <cstdio>

struct STR;
struct STAB;
struct EXPR;
struct FMTFIELD;

// Token numbers; single characters stand for themselves, 0 is the end of the
// input and 1 follows a scanner error that produced no value.
enum : int {
    TK_END = 0,
    TK_ERROR = 1,
    TK_BAREWORD = 258,
    TK_LABEL,
    TK_RESERVED,
    TK_OPEN,
    TK_SELECT,
    TK_LOOP_EXIT,
    TK_RANGE,
    TK_USING,
    TK_FORMAT,
    TK_DO,
    TK_SHIFT,
    TK_PUSH_LIKE,
    TK_POP,
    TK_LVALUE_FN,
    TK_WHILE,
    TK_UNTIL,
    TK_IF,
    TK_UNLESS,
    TK_ELSE,
    TK_ELSIF,
    TK_CONTINUE,
    TK_SPLIT,
    TK_SPRINTF,
    TK_FOR,
    TK_HANDLE_OPT,
    TK_HANDLE_ARG1,
    TK_HANDLE_ARG2,
    TK_HANDLE_ARG3,
    TK_TWO_HANDLES,
    TK_SOCKETPAIR,
    TK_FN_NOARG,
    TK_FN_ONEARG,
    TK_FN_TWOARG,
    TK_FN_POSITION,
    TK_FN_THREEARG,
    TK_FN_FOURARG,
    TK_FN_FIVEARG,
    TK_HASH_FN,
    TK_DBMOPEN,
    TK_FN_LIST_LEAD,
    TK_SUB,
    TK_FILE_TEST,
    TK_LOCAL,
    TK_DELETE,
    TK_RELATIONAL,
    TK_EQUALITY,
    TK_MULTIPLICATIVE,
    TK_ADDITIVE,
    TK_PACKAGE,
    TK_CALL_AMPER,
    TK_FORMAT_BODY,
    TK_SCALAR,
    TK_LAST_INDEX,
    TK_ARRAY,
    TK_HASH,
    TK_GLOB_NAME,
    TK_SUBSTITUTE,
    TK_MATCH,
    TK_TERM,
    TK_TRANSLATE,
    TK_LIST_OP,
    TK_OR,
    TK_AND,
    TK_UNARY_NAMED,
    TK_SHIFT_LEFT,
    TK_SHIFT_RIGHT,
    TK_BIND,
    TK_BIND_NOT,
    TK_UNARY_PREC,
    TK_POWER,
    TK_INCREMENT,
    TK_DECREMENT,   // 329
};

// The token value cell: what the parser stacks with the token.
union TOKEN_VALUE {
    int16_t ival;       // opcode, line number, range kind, save-stack fill
    char *text;         // heap copy (barewords, labels)
    STAB *stab;
    EXPR *expr;
    FMTFIELD *fmt;
};
extern TOKEN_VALUE lex_value;

// Expectation states.
enum : int16_t {
    EXPECT_OPERATOR = 0,
    EXPECT_TERM = 1,
    EXPECT_STATEMENT = 2,   // a term, and a word followed by `:` is a label
};

enum { LEX_TOKEN_BUF_SIZE = 256 };

// Tokenizer state (one compilation runs at a time).
extern STR *lex_linestr;          // the line buffer
extern FILE *lex_stream;          // further records; NULL for an eval text
extern char *lex_pos;             // scan position
extern char *lex_token_start;
extern char *lex_prev_token_start;
extern char *lex_buf_end;         // the line buffer's terminating NUL
extern char lex_tokenbuf[LEX_TOKEN_BUF_SIZE];
extern int16_t lex_expect;
extern char *lex_call_start;       // the scan position when this call began
extern uint16_t statement_start_line;   // NO_START_LINE: none
constexpr uint16_t NO_START_LINE = 0xFFFF;
extern char *lex_last_unary;      // token start of the last named unary op
extern char *lex_brace_expr;      // set when ${ or @{ encloses more than a name
extern bool lex_preamble_pending;
extern bool lex_format_pending;

// Flags the tokenizer sets for other modules.
extern uint8_t lex_runtime_compile;   // eval, require, format seen
extern bool lex_vec_used;
extern bool lex_fold_used;            // a pattern with /i
extern STR *lex_sub_name;             // current subroutine name
extern int32_t lex_sub_line;          // current subroutine start line

// Switches the tokenizer reads; start-up sets them.
extern bool lex_opt_n, lex_opt_p, lex_opt_l, lex_opt_a, lex_opt_d, lex_opt_P, lex_opt_x;
extern bool lex_opt_w;
extern bool lex_script_is_stdin;      // the script stream is standard input
extern char *lex_origfilename;        // the recorded script name
extern int lex_origargc;              // the saved argument vector
extern char **lex_origargv;

// Runaway string record, read by the compile-error reporter.
extern uint16_t lex_string_first_line;
extern uint16_t lex_string_close_line;
extern char lex_string_open_delim;
extern char lex_string_close_delim;

// Point the tokenizer at a fresh line buffer: positions at its start.
void lex_start(STR *linestr, FILE *stream);
int lex_next_token();
char *lex_skip_space(char *s);
void lex_warn_ambiguous();
char *lex_read_identifier(char *s, char *limit, char *dest);
void lex_exec_hook();
// Recompute the buffer end from the line buffer after it changed.
void lex_set_buf_end();
// Read the next script record into the line buffer, split at "\n" whatever
// the input record separator says. Returns false at the end of the stream.
bool lex_read_script_line(STR *dst, FILE *stream, bool append);

// Word reader and keyword lookup (keywords.cpp).
int lex_word(char *s, bool no_lookup);
int lex_unary_op(uint16_t opcode, char *s);
int lex_list_op(uint16_t opcode, char *s);
void lex_check_filehandle_comma(char *s, const char *keyword, const char *what);

// Scanners.
// lex_read_term's mode bits: the lists of tr (ranges and \-), and the
// second part of an operator, where `<` only delimits.
enum : int { TERM_PLAIN = 0, TERM_LIST = 1, TERM_SECOND_PART = 2 };
char *lex_read_term(char *s, int mode);          // quote.cpp
char *scanpat(char *s);                          // scan.cpp
char *lex_read_substitution(char *s);
char *lex_read_translation(char *s);
// Format body: reads from lex_pos; on return lex_pos is at the "." line.
FMTFIELD *lex_read_format();

// Between the tokenizer's files.
enum { LEX_RESCAN = -1 };   // the buffer changed: scan again from lex_pos
int lex_variable(char *s, char *call_start);
int lex_operator(char *s, char *call_start);
char *lex_read_number(char *s);
void lex_lower_start_line();
// Ends a term token: the expectation becomes an operator.
int lex_term_token(char *s, int token);
// As lex_term_token, or the error token when the scanner made no value.
int lex_scanned(char *s, int token);
// A word of someone else's text (the interpolation compiler's subscript
// guess): whether it is a keyword, with none of the tokenizer's side effects.
// *after receives the position after the word.
bool lex_peek_keyword(char *s, char *end, char **after);

// Source preambles and line handling (source.cpp).
bool lex_put_preamble();              // false when no switch asks for one
bool lex_next_record();               // false at the end of the stream
int lex_end_of_script();              // a token, or LEX_RESCAN
int lex_end_marker();                 // __END__
bool lex_line_directive(char *s);
void lex_store_debug_line(STR *record);
