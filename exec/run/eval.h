// The execution engine's core: the statement executor (cmd_exec, the loop
// stack and its frames), the expression evaluator (expr_eval, the result
// stack and the operand-end vector that operator routines are handed), and
// the run-time side of double-quote interpolation.
#pragma once
#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include "compiler/tree/expr.h"

struct ARRAY;
struct STR;
struct CMD;
struct EXPR;
struct STAB;

// The result stack, `stack`, is declared with ARRAY (values/array.h), where
// the DOS services can read a list operand from it too.

// arglast[0] is the top an evaluation received; arglast[i] (1..7) the top
// after operand i, so operand i's values are at arglast[i-1]+1 .. arglast[i].
constexpr int ARGLAST_SIZE = 8;

// Context of an evaluation.
enum : int { G_SCALAR = 0, G_ARRAY = 1 };

// Jump values delivered to a loop frame: the opcodes REDO, NEXT and LAST.
enum : int { JUMP_REDO = 112, JUMP_NEXT = 113, JUMP_LAST = 114 };

// One entry of the loop stack. Besides what the frame's owner needs (label,
// result-stack top, jump point), it records the state that a jump out of
// deeper levels must find restored when it lands here.
struct LOOP_FRAME {
    const char *label;      // NULL, the statement's label, "_EVAL_" or "_SUB_"
    int16_t sp;             // result-stack top when pushed
    int16_t tmps_floor;     // temporaries floor when pushed
    int16_t eval_depth;     // in-eval depth when pushed
    CMD *statement;         // current statement when pushed
    uint8_t armed;          // the jump point has been set
    jmp_buf jump;
};

extern LOOP_FRAME *loop_stack;
extern int16_t loop_top;      // -1 when empty
extern uint16_t loop_max;     // capacity
// The loop stack's bounds: from empty (-1) to the vector's last frame.
inline bool loop_frame_valid(int16_t ix) { return ix >= 0 && ix < loop_max; }
inline bool loop_top_valid() { return loop_top == -1 || loop_frame_valid(loop_top); }

// Creates the loop stack with room for 128 frames (start-up).
void loop_init();
// Pushes a frame (the vector grows by 128 when full); returns its index.
// Frames move when the vector grows: hold the index, never the address.
int16_t loop_push(const char *label, int16_t sp);
// Restores the state recorded in frame ix after a jump landed on it:
// temporaries floor, in-eval depth, current statement.
void loop_landed(int16_t ix);
// Jumps to frame ix with value v (112, 113 or 114). A frame whose owner
// set no jump point (the eval drivers catch fatal errors instead) is left as
// a fatal error inside that eval would leave it.
[[noreturn]] void loop_jump(int16_t ix, int v);

// The executor's program-wide state.
extern char *goto_label_pending;        // pending goto label, or none
extern STR *last_value_scalar;          // last-value record: scalar, or none for a list
extern int16_t last_value_base;         //   list base (stack index below the first value)
extern int16_t last_value_size;         //   list size
extern char *match_hint;                // set by the SUBSTRING_MATCH short-cut

// What the statements before a chain left when the caller ran them
// itself: the save level the chain began at and the running value (top
// its list end), as the statement loop would have them.
struct CMD_RESUME {
    int16_t entry_level;
    int16_t top;
    STR *value;
};
// Runs a statement chain; returns the new top. With resume, the chain is
// the rest of one whose first statements have run.
int16_t cmd_exec(CMD *c, int context, int16_t top, const CMD_RESUME *resume = nullptr);
// `local($x) = @_` of one scalar, which a call may do for its body's
// first statement.
bool call_head_fits(const EXPR *e);
// The call does it by call_head_assign (exec/run/lone_assign.h).
// cmd_exec(c, context, top, resume) for a chain that cmd_lone_expression
// finds one plain statement, without the walk around it.
int16_t cmd_exec_lone(CMD *c, int context, int16_t top, const CMD_RESUME *resume);
// The expression of a chain's first statement when it is a plain
// expression statement without label or modifier and more follow; null
// otherwise.
EXPR *cmd_head_expression(CMD *c);
// The expression of a chain that is one expression statement, without a
// modifier, which cmd_exec runs by its short steps; null for any other chain.
EXPR *cmd_lone_expression(CMD *c);
// Takes the short-cut data of a flip-flop's statement copy; returns the new
// working flags.
uint16_t cmd_copy_shortcut(CMD *c, CMD *tmpl);

// A node without a kept routine: none (its value is undefined), or one
// not looked at yet, which is classified and then run.
int16_t expr_eval_nothing(int16_t top);
int16_t expr_eval_first(EXPR *e, int context, int16_t top);
// Evaluates one node; returns the new top. Inline: it only calls the
// routine the node keeps for the context.
inline int16_t expr_eval(EXPR *e, int context, int16_t top) {
    if (!e) [[unlikely]] return expr_eval_nothing(top);
    const EXPR_RUN run = e->run[context != G_SCALAR];
    if (!run) [[unlikely]] return expr_eval_first(e, context, top);
    return run(e, context, top);
}

// The main program's restart point: goto jumps here with the value 1.
extern jmp_buf drv_restart;
// Start-up records the state around its restart point before setting it,
// and calls exec_restart_landed when a goto came back: the loop stack is
// emptied and whatever the abandoned levels changed (evals, calls, locals,
// the temporaries floor) is put back.
void exec_restart_record();
void exec_restart_landed();
// Set by `dump` before it aborts the process.
extern uint8_t drv_dump_flag;
[[noreturn]] void drv_dump();

// The handles that print and write use when none is named (select sets
// both; write sets the selected one). The STDIN symbol is getc's default.
extern STAB *io_default_output;
extern STAB *io_stdin_stab;
extern STAB *io_argv_stab;          // the <> handle ARGV
extern STAB *sym_underscore;        // $_ and @_

// Interpolation. The keep-list is "|)" while a run-time pattern is
// expanded, else "".
extern const char *interp_keep_list;
// Replaces a double-quoted text by its template.
void interp_compile(STR *src);
// Expands a template into result; none when result is the undef value.
STR *interp_expand(STR *result, STR *tmpl, int16_t top);
// Compiles "(" items ",$$);" into the LIST node it denotes.
EXPR *parselist(STR *text);
void interp_upcase_range(char *start, char *end);
void interp_downcase_range(char *start, char *end);

// Start-up's state that the executor reads: the symbols of the match
// variables (each may be absent; regex/regexp.h has the flag that says
// whether any exists), the debugger's single, signal and trace scalars
// under -d, and two switch settings.
extern STAB *exec_prematch_stab, *exec_amper_stab, *exec_postmatch_stab;
extern STAB *exec_debug_single, *exec_debug_signal, *exec_debug_trace;
extern STR *drv_formfeed;          // $^L, the form feed of formats, or none
extern bool drv_opt_unlink_dirs;   // -U: unlink may remove directories

// Shared by the engine's files.
STAB *exec_underscore();
// Whether the current subroutine call was made in list context (the
// current call frame's wantarray); 0 outside any call.
int exec_wantarray();
// $h{key} as a value: the element, or the undef value when there is none
// (made by nobody); a package table's symbol comes as a temporary copy.
STR *exec_hash_element(STAB *s, STR *key);
// Makes sure the result stack has a slot at index ix.
void exec_stack_room(int16_t ix);
// The inline handle, file and process operators; each returns the new top.
int16_t exec_handle_op(EXPR *e, unsigned optype, STR *result, int context, int16_t *arglast);

// ---- Operator routines of the other parts of the engine -----------------
struct SPAT;
struct HASH;
struct FMTFIELD;
int16_t do_match(STR *result, EXPR *e, int context, int16_t *arglast);
int16_t do_subst(STR *result, EXPR *e, int16_t base);
int do_trans(STR *result, EXPR *e);
int16_t do_split(STR *result, SPAT *sp, int16_t limit, int context, int16_t *arglast);
int16_t do_study(STR *result, EXPR *e, int context, int16_t *arglast);
int16_t do_subr(EXPR *e, int context, int16_t *arglast);
int16_t do_assign(EXPR *e, int context, int16_t *arglast);
void do_chop(STR *result, STR *value);
int16_t do_defined(STR *result, EXPR *e, int context, int16_t *arglast);
int16_t do_undef(STR *result, EXPR *e, int context, int16_t *arglast);
int16_t do_vec(int lvalue, STR *result, int16_t *arglast);
[[noreturn]] void do_syscall();
void do_bitop(unsigned opcode, STR *result, STR *left, STR *right);
// What a slice takes its values from.
enum SLICE_KIND : int { SLICE_HASH = 0, SLICE_ARRAY = 1, SLICE_LIST = 2 };
int16_t do_slice(STAB *s, STR *result, SLICE_KIND kind, int lvalue, int context, int16_t *arglast);
int16_t do_splice(ARRAY *ar, int context, int16_t *arglast);
int16_t do_grep(EXPR *e, STR *result, int context, int16_t *arglast);
int16_t do_reverse(int16_t *arglast);
int16_t do_string_reverse(STR *result, int16_t *arglast);
int16_t do_range(int context, int16_t *arglast);
int16_t do_repeat_list(int16_t *arglast);
int16_t do_caller(EXPR *e, int n, int context, int16_t *arglast);
int16_t do_times(STR *result, int context, int16_t *arglast);
int16_t do_time_list(STR *result, int32_t when, int local, int context, int16_t *arglast);
int16_t do_keys_values(STR *result, HASH *tb, unsigned opcode, int context, int16_t *arglast);
int16_t do_each(STR *result, HASH *tb, int context, int16_t *arglast);
STR *do_push(ARRAY *ar, int16_t *arglast);
void do_unshift(ARRAY *ar, int16_t *arglast);
int16_t do_sort(STR *result, EXPR *e, int context, int16_t *arglast);
// A filled format: its line count and NUL-terminated text. The buffer is
// kept between writes.
struct FORMREC {
    int32_t lines;
    char *buf;
    uint32_t size;
    uint32_t length;
};
extern FORMREC form_record;       // the body of a write
extern FORMREC form_top_record;   // the top-of-page text
void form_parse_args(FMTFIELD *first);
void form_fill(FORMREC *record, FMTFIELD *format, int16_t top);
uint32_t form_count_lines(const char *text, uint32_t length);
// Writes a filled record with paging; false when some of it was lost.
bool form_write_record(FORMREC *record, FORMREC *top_record, STAB *handle, int16_t top);
// The write operator: fills the handle's format and writes it; false when
// some of it was lost. A write made from a values line of another has
// records of its own.
bool form_write(STAB *handle, FMTFIELD *format, int16_t top);
// Fills running now: while there is one, its format's records must stay.
extern int16_t form_fill_depth;
int16_t eval_text_or_file(STR *text, unsigned opcode, HASH *package, int keep_tree, int context, int16_t *arglast);
int16_t eval_block_run(CMD *chain, int context, int16_t *arglast);

// Handles and files.
int io_open(STAB *s, char *name, uint32_t length);
extern int16_t io_open_result;
FILE *io_next_argv_file(STAB *argv);
// Closes an in-place output still open, saying so when the edited file was
// cut short; gives the error number of the first edit cut short, 0 if none.
int io_finish_edit();
// The end of a run: closes an in-place output still open and flushes
// STDOUT, saying on standard error what could not be written; gives the
// error number of the output lost (0 when none), for the exit status.
int io_finish_output();
int io_eof(STAB *s);
int32_t io_tell(STAB *s);
int io_seek(STAB *s, int32_t offset, int16_t whence);
int16_t io_control(unsigned opcode, STAB *s, int16_t function, STR *arg);
int16_t io_stat_list(STR *result, EXPR *e, int context, int16_t *arglast);
int16_t io_stat_for_test(EXPR *e, STR *name);
int16_t io_lstat_for_test(EXPR *e, STR *name);
STR *io_text_or_binary(EXPR *e, STR *name);
int16_t io_truncate(STR *result, EXPR *e, int context, int16_t *arglast);
int io_print_value(STR *value, FILE *stream);
int io_print_list(EXPR *e, FILE *stream, int16_t *arglast);
int io_exec_list(STR *program, int16_t *arglast);
int io_exec_string(const char *command);
// Releases the argument vector and command copy of an exec attempt.
void io_exec_free();
int16_t io_directory_op(unsigned opcode, STAB *s, int context, int16_t *arglast);
int16_t io_apply_to_files(unsigned opcode, int16_t *arglast);
int io_mode_allows(int bit, int effective);
// The stat cache the file tests read after io_stat_for_test.
struct IO_STAT_CACHE {
    int16_t dev, ino, mode, nlink, uid, gid, rdev;
    int32_t size, atime, mtime, ctime;
};
extern IO_STAT_CACHE io_stat_cache;
// The name of the last status lookup; start-up makes it empty.
extern STR *io_stat_name;
