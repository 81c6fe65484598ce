// Constructors of the compiled tree: expression nodes with constant folding
// and lvalue rewriting, statements with the condition optimizer, switch
// tables and loop closing, subroutine definitions with the call-saving scan,
// format pictures, and the release of trees. The grammar actions and the
// scanners build every node through these.
#pragma once
#include <cstdint>

#include "compiler/tree/cmd.h"
#include "compiler/tree/expr.h"

struct STR;
struct ARRAY;
struct SPAT;
struct STAB_SLOTS;
struct STAB;

// A subroutine record, held in the subroutine slot of its name's symbol.
struct SUBR {
    CMD *body;          // wrapped in a "_SUB_" BLOCK when it uses return
    int (*native)(int index, int sp, int items);  // never set by scripts
    int16_t native_index;
    STAB *file;         // source file symbol of the definition
    int32_t depth;      // current recursion depth (the call code keeps it)
    ARRAY *to_save;     // STRs saved on recursion; element 0 unused
    // A body that starts with `local($x) = @_`: that assignment, which a
    // call may do itself at entry (the call code finds it at the first
    // call and keeps it).
    EXPR *head_local;
    STAB *head_var;     // its variable's and its array's symbols
    STAB *head_from;
    uint8_t head_known;
    uint8_t rest_lone;  // and the rest of the body is one plain statement
};

// One field of a compiled picture line, or the end-of-line record (kind 0).
struct FMTFIELD {
    FMTFIELD *next;
    EXPR *expr;         // the value, compiled by write on first use
    STR *values_src;    // first field of a line: "(" values ",$$);"
    uint16_t line;      // first field of a line: line of the values line
    char *literal;      // picture text before the field
    uint16_t literal_len;
    uint16_t width;
    uint16_t decimals;
    uint8_t kind;
    uint8_t fflags;
};

// FMTFIELD kinds and flags.
enum : uint8_t {
    FK_END = 0, FK_LEFT = 1, FK_RIGHT = 2, FK_CENTRE = 3, FK_LINES = 4, FK_NUMBER = 5,
};
enum : uint8_t {
    FF_CHOP = 0x01,       // began with ^: the printed part is removed
    FF_SUPPRESS = 0x02,   // ~ on the line
    FF_MORE = 0x04,       // ... after a ^ field
    FF_REPEAT = 0x08,     // ~~ on the line
    FF_DECIMAL = 0x10,    // numeric field with a point
};

// The compiled program and the code of the latest eval or require.
extern CMD *cmd_main_root;
extern CMD *cmd_eval_root;

// Expression constructors and folding.
EXPR *expr_new_literal(char *text);
EXPR *expr_new_block_item(CMD *chain);
EXPR *expr_fold(EXPR *e);
void expr_operand_as_node(EXPR *e, int i);
EXPR *expr_bind_pattern(uint16_t opcode, EXPR *left, EXPR *right);
EXPR *expr_new_split(STAB *array, EXPR *pattern, EXPR *limit);
// The symbol that holds $_ and @_.
STAB *expr_underscore();

// Lvalues, lists and variable marking.
EXPR *expr_new_list(EXPR *e);
EXPR *expr_wrap_list(EXPR *e);
EXPR *expr_list_context(uint16_t opcode, EXPR *e);
EXPR *expr_item_aggregate(EXPR *e);
EXPR *expr_join_subscript(EXPR *e);
EXPR *expr_defined_operand(uint16_t opcode, EXPR *e);
EXPR *expr_or_operand_flags(int i, uint16_t bits, EXPR *e);
EXPR *expr_mark_local(EXPR *e);
EXPR *expr_append_read(EXPR *e);
int expr_sides_disjoint(EXPR *left, EXPR *right);
int expr_mark_vars(EXPR *e, int16_t generation, int mark);
int spat_mark_vars(SPAT *p, int16_t generation, int mark);

// Statement constructors and the condition optimizer.
CMD *cmd_new_simple(uint8_t type, CMD *u1, EXPR *cond, void *u2);
CMD *cmd_new_compound(uint8_t type, int hook, EXPR *cond, CMD *u1, CMD *u2);
CMD *cmd_new_if(uint8_t type, EXPR *cond, CMD *true_chain, CMD *elsif_chain);
CMD *cmd_set_label(char *label, CMD *c);
CMD *cmd_if_modifier(CMD *c, EXPR *cond);
CMD *cmd_while_modifier(CMD *c, EXPR *cond);
CMD *cmd_invert_cond(CMD *c);
CMD *cmd_append(CMD *a, CMD *b);
int cmd_optimize_cond(CMD *c, int a, int expr_statement);
void cmd_read_shortcut(CMD *c);
CMD *cmd_new_foreach(STAB *var, CMD *loop);
CMD *cmd_optimize_block(CMD *last);
CMD *cmd_debug_hook(CMD *last);
// First statement of a chain handed around by its last.
inline CMD *cmd_first(CMD *c) { return c ? (c->head ? c->head : c) : nullptr; }

// Switch tables and loop closing.
void cmd_build_char_switch(CMD *first, int n);
void cmd_build_num_switch(CMD *first, int n);
CMD *cmd_finish_loop(CMD *loop);

// Subroutine definition and the call-saving scan.
SUBR *cmd_define_sub(char *name, CMD *body);
int cmd_scan_sub(CMD *chain, int collect);
int expr_scan_sub(EXPR *e, int collect);
int spat_scan_sub(SPAT *p);

// Format pictures.
FMTFIELD *lex_read_format();
void format_replace(STAB_SLOTS *slots, FMTFIELD *chain);
void format_release(FMTFIELD *chain);
// Set by the executor while a script runs: the format that a definition
// replaces may be the one a write is filling, so it is handed over instead
// of being released at once.
extern void (*format_drop_hook)(FMTFIELD *chain);

// Grammar actions of more than one constructor call (actions.cpp).
STAB *gram_symbol(char *name, int flags);
EXPR *gram_word(char *name);
void gram_program(CMD *chain);
int16_t gram_block_start();
CMD *gram_block_end(int16_t line, int16_t level, CMD *chain);
CMD *gram_empty_statement(char *label);
CMD *gram_if(int16_t line, bool unless, EXPR *cond, CMD *block, CMD *rest);
CMD *gram_loop(char *label, int16_t line, bool until, EXPR *cond, CMD *body, CMD *cont);
CMD *gram_foreach(char *label, int16_t line, STAB *var, EXPR *list, CMD *body, CMD *cont);
CMD *gram_for(char *label, int16_t line, CMD *init, EXPR *cond, CMD *step, CMD *body);
void gram_format(char *name, FMTFIELD *body);
void gram_sub(char *name, CMD *body, int16_t level);
void gram_package(char *name);
EXPR *gram_assign(EXPR *left, EXPR *right);
EXPR *gram_binary(int16_t op, EXPR *left, EXPR *right);
EXPR *gram_step(EXPR *term, uint16_t bits);
EXPR *gram_file_test(int16_t op, EXPR *operand, char *handle);
EXPR *gram_local(EXPR *list);
EXPR *gram_dofile(EXPR *e);
EXPR *gram_call(EXPR *callee, bool has_list, EXPR *args, bool do_form);
EXPR *gram_call_name(char *name, bool has_list, EXPR *args, bool do_form);
EXPR *gram_shift_default();
EXPR *gram_split_default();
EXPR *gram_positional(int16_t op, int n, EXPR *a, EXPR *b, EXPR *c);
EXPR *gram_op4(int16_t op, EXPR *a, EXPR *b, EXPR *c, EXPR *d);
EXPR *gram_op5(int16_t op, EXPR *a, EXPR *b, EXPR *c, EXPR *d, EXPR *f);
EXPR *gram_range(EXPR *left, EXPR *right, int16_t dots);
EXPR *gram_bareword(char *word);

// Release of compiled trees.
void cmd_release_chain(CMD *first);
// Marks a foreach list array made by the compiler: releasing the tree that
// assigns it removes the symbol.
void expr_register_generated(STAB *g);
void spat_release(SPAT *p);
