// The grammar actions that take more than one constructor call: blocks and
// their scope, loops, foreach over a list, declarations, assignments,
// calls, file tests and the few terms with defaults. The grammar file calls
// these; its one-constructor actions stand there directly.
#include <cstdlib>
#include <cstring>

#include "compiler/tree/construct.h"
#include "compiler/tree/spat.h"
#include "compiler/lex/toke.h"
#include "exec/run/save.h"
#include "compiler/error.h"
#include "values/mem.h"
#include "values/messages.h"
#include "values/search.h"
#include "regex/regexp.h"
#include "values/array.h"
#include "values/hash.h"
#include "values/stab.h"
#include "values/str.h"

namespace {

// With no save stack yet the level is -1, so a stack created later, whose first entry brings the
// fill to 0, is still unwound down to empty by restore_to.
int16_t save_fill() { return savestack ? savestack->fill : -1; }

// A continue part handed over by its last statement (an elsif part that
// followed a loop, with its debugger hook) becomes a chain by its first.
CMD *as_chain(CMD *c) {
    // The constructors are handed the first command, and its head must be set. A command that
    // stood alone has none, so it becomes its own head.
    c = cmd_first(c);
    if (c && !c->head) c->head = c;
    return c;
}

void restore_to(int16_t level) {
    if (savestack && savestack->fill > level) restorelist(level);
}

}  // namespace

// Takes over the heap copy of the name that the tokenizer made and frees it after the lookup, so a
// caller must not touch the name again.
STAB *gram_symbol(char *name, int flags) {
    STAB *s = sym_lookup(name, flags);
    free(name);
    return s;
}

EXPR *gram_word(char *name) { return expr_new_item(A_WORD, name ? gram_symbol(name, 1) : nullptr); }

// A text compiled inside an eval gets its own root, which leaves the running program's main root
// in place.
void gram_program(CMD *chain) {
    CMD *first = cmd_optimize_block(chain);
    if (in_eval_depth) cmd_eval_root = first;
    else cmd_main_root = first;
}

int16_t gram_block_start() { return save_fill(); }

// The level is what gram_block_start returned at the opening brace. If it was 3 and a package
// statement inside pushed an entry, restoring to 3 brings back the package that was current before
// the block.
CMD *gram_block_end(int16_t line, int16_t level, CMD *chain) {
    CMD *first = cmd_optimize_block(chain);
    if (static_cast<uint16_t>(line) < statement_start_line) statement_start_line = static_cast<uint16_t>(line);
    restore_to(level);
    lex_expect = EXPECT_STATEMENT;
    return first;
}

CMD *gram_empty_statement(char *label) {
    lex_expect = EXPECT_STATEMENT;
    if (!label) {
        statement_start_line = NO_START_LINE;
        return nullptr;
    }
    // A label needs a command to carry it, so an empty expression command is made; without a label
    // the statement leaves nothing in the tree.
    return cmd_set_label(label, cmd_new_simple(CT_EXPR_CMD, nullptr, nullptr, nullptr));
}

CMD *gram_if(int16_t line, bool unless, EXPR *cond, CMD *block, CMD *rest) {
    statement_start_line = static_cast<uint16_t>(line);
    CMD *run = cmd_new_if(CT_IF, cond, block, rest);
    return unless ? cmd_invert_cond(run) : run;
}

CMD *gram_loop(char *label, int16_t line, bool until, EXPR *cond, CMD *body, CMD *cont) {
    statement_start_line = static_cast<uint16_t>(line);
    CMD *loop = cmd_new_compound(CT_WHILE, 1, cond, body, as_chain(cont));
    if (until) cmd_invert_cond(loop);
    cmd_set_label(label, loop);
    return cmd_finish_loop(loop);
}

CMD *gram_foreach(char *label, int16_t line, STAB *var, EXPR *list, CMD *body, CMD *cont) {
    statement_start_line = static_cast<uint16_t>(line);
    cont = as_chain(cont);
    // An array is walked directly, so the loop works on its own elements. Any other list, such as
    // (1,2,3), takes the longer way below.
    if (list && list->opcode == O_ARRAY) {
        CMD *loop = cmd_new_compound(CT_WHILE, 1, list, body, cont);
        cmd_set_label(label, loop);
        cmd_new_foreach(var, loop);
        return cmd_finish_loop(loop);
    }
    // The list goes into a generated array first, in a statement before
    // the loop.
    STAB *g = sym_generate();
    // This test has to come before sym_ensure_array, after which the array exists and a fresh
    // symbol could no longer be told from one already registered.
    if (!stab_array(g)) expr_register_generated(g);
    sym_ensure_array(g);
    // Builds a new node at each use, because the loop's condition and the left side of the
    // assignment are separate trees and the second is turned into an lvalue.
    auto array_of_g = [g] {
        return expr_new_op(O_ARRAY, 1, expr_new_item(A_STAB, g), nullptr, nullptr);
    };
    CMD *loop = cmd_new_compound(CT_WHILE, 0, array_of_g(), body, cont);
    cmd_set_label(label, loop);
    cmd_new_foreach(var, loop);
    cmd_finish_loop(loop);
    statement_start_line = static_cast<uint16_t>(line);
    EXPR *fill = expr_to_lvalue(expr_new_op(O_ASSIGN, 2, expr_wrap_list(array_of_g()),
                                            expr_wrap_list(expr_new_list(list)), nullptr));
    CMD *assign = cmd_new_simple(CT_EXPR_CMD, nullptr, fill, nullptr);
    // The assignment is built last but goes first in the chain, so the array is filled before the
    // loop starts.
    return cmd_append(assign, loop);
}

// Becomes `init; while (cond) body continue step`. As the continue part, the step also runs after
// `next`, and the label sits on the loop, not on the initial statement.
CMD *gram_for(char *label, int16_t line, CMD *init, EXPR *cond, CMD *step, CMD *body) {
    statement_start_line = static_cast<uint16_t>(line);
    // The step is a chain of its own (with its debugger hook, if any).
    CMD *loop = cmd_new_compound(CT_WHILE, 1, cond, body, as_chain(step));
    cmd_set_label(label, loop);
    cmd_finish_loop(loop);
    return cmd_append(init, loop);
}

void gram_format(char *name, FMTFIELD *body) {
    STAB *s;
    if (!name) {
        s = sym_lookup("STDOUT", 1);
    } else if (strcmp(name, "stdout") == 0) {
        s = sym_lookup("STDOUT", 1);
        free(name);
    } else if (strcmp(name, "stderr") == 0) {
        s = sym_lookup("STDERR", 1);
        free(name);
    } else {
        s = gram_symbol(name, 1);
    }
    format_replace(s ? stab_slots(s) : nullptr, body);
}

void gram_sub(char *name, CMD *body, int16_t level) {
    cmd_define_sub(name, body);
    statement_start_line = NO_START_LINE;
    restore_to(level);
}

// The old pointer must be saved before sym_current_package changes, or the block's end would
// restore the new package.
void gram_package(char *name) {
    // The enclosing block's end puts the package back.
    save_pointer(reinterpret_cast<void **>(&sym_current_package));
    size_t n = strlen(name);
    // Two bytes for the prefix, n for the name and one for the NUL: "Foo" needs 6 and becomes
    // `'_Foo`. The hash slot of that symbol holds the package's symbols.
    char *qualified = static_cast<char *>(mem_alloc(n + 3));
    qualified[0] = '\'';
    qualified[1] = '_';
    memcpy(qualified + 2, name, n + 1);
    STAB *s = sym_lookup(qualified, 1);
    free(qualified);
    STAB_SLOTS *slots = stab_slots(s);
    // A second `package Foo` finds the hash already there and goes on adding to it.
    if (!slots->hash) slots->hash = htab_create(0);
    HASH *pkg = slots->hash;
    if (!pkg->pkg_name) {
        pkg->pkg_name = static_cast<char *>(mem_alloc(n + 1));
        memcpy(pkg->pkg_name, name, n + 1);
    }
    pkg->coeff_count = 0;
    sym_current_package = pkg;
    free(name);
    statement_start_line = NO_START_LINE;
    lex_expect = EXPECT_STATEMENT;
}

EXPR *gram_assign(EXPR *left, EXPR *right) {
    left = expr_wrap_list(left);
    // A count of 1 marks the node gram_local built, since a real assignment has 2. As a plain item
    // it leaves the outer node as the only assignment.
    if (left && left->opcode == O_ASSIGN && left->count == 1) left->opcode = O_ITEM;   // local(...) = ...
    if (right && right->opcode == O_LIST) right = expr_wrap_list(right);
    return expr_to_lvalue(expr_new_op(O_ASSIGN, 2, left, right, nullptr));
}

EXPR *gram_binary(int16_t op, EXPR *left, EXPR *right) {
    if (op != O_REPEAT) return expr_new_op(static_cast<uint16_t>(op), 2, left, right, nullptr);
    EXPR *e = expr_new_op(O_REPEAT, 2, expr_wrap_list(left), right, nullptr);
    // (1,2) x 3 repeats a list, $s x 3 a string.
    if (e->opcode == O_REPEAT && !(e->arg[1].kind == A_EXPR && e->arg[1].p.expr->opcode == O_LIST))
        e->arg[1].flags &= static_cast<uint16_t>(~AF_LIST);
    return e;
}

EXPR *gram_step(EXPR *term, uint16_t bits) {
    return expr_or_operand_flags(1, bits, expr_to_lvalue(expr_new_op(O_ITEM, 1, term, nullptr, nullptr)));
}

// Each branch sets the opcode's entry in the shared operand_modes table before the node is built,
// so the mode left by an earlier test of the same kind does not carry over. With no operand, -t
// tests STDIN and the others test $_.
EXPR *gram_file_test(int16_t op, EXPR *operand, char *handle) {
    uint16_t code = static_cast<uint16_t>(op);
    if (handle) {
        operand_modes[code] = OM_DEFERRED;
        operand = expr_new_item(A_STAB, gram_symbol(handle, 1));
    } else if (operand) {
        operand_modes[code] = OM_EVALUATED;
    } else {
        operand_modes[code] = code == O_FTTTY ? OM_DEFERRED : OM_EVALUATED;
        operand = expr_new_item(A_STAB, code == O_FTTTY ? sym_lookup("STDIN", 1) : expr_underscore());
    }
    return expr_new_op(code, 1, operand, nullptr, nullptr);
}

EXPR *gram_local(EXPR *list) {
    EXPR *marked = expr_mark_local(expr_wrap_list(expr_new_list(list)));
    return expr_to_lvalue(expr_mark_local(expr_new_op(O_ASSIGN, 1, marked, nullptr, nullptr)));
}

EXPR *gram_dofile(EXPR *e) {
    lex_runtime_compile = 1;
    return expr_new_op(O_DOFILE, 2, e, nullptr, nullptr);
}

// Without a parenthesised list the second operand stays null, which keeps `&foo` apart from
// `&foo()`.
EXPR *gram_call(EXPR *callee, bool has_list, EXPR *args, bool do_form) {
    EXPR *list = has_list ? expr_new_list(args) : nullptr;
    EXPR *e = expr_new_op(lex_opt_d ? O_DBSUBR : O_SUBR, 2, callee, list, nullptr);
    if (do_form) e->flags |= EF_DO_CALL;
    return e;
}

EXPR *gram_call_name(char *name, bool has_list, EXPR *args, bool do_form) {
    return gram_call(expr_new_item(A_WORD, gram_symbol(name, SYM_CREATE | SYM_SEEN_TWICE)), has_list, args, do_form);
}

// A nonzero lex_sub_line means a subroutine is being compiled, where shift works on @_; elsewhere
// it takes @ARGV. $_ and @_ share one symbol, so expr_underscore serves here too.
EXPR *gram_shift_default() {
    STAB *s = lex_sub_line ? expr_underscore() : sym_lookup("ARGV", 1);
    return expr_new_op(O_SHIFT, 1, expr_new_item(A_STAB, sym_ensure_array(s)), nullptr, nullptr);
}

EXPR *gram_split_default() {
    char pattern[] = "/\\s+/";   // fresh each time: the scanner may mark what it read
    // scanpat stops at lex_buf_end and delivers through lex_value. Both belong to the script's own
    // scan, so they are pointed at the 5-character pattern or saved, then put back before
    // tokenizing goes on.
    char *saved_end = lex_buf_end;
    TOKEN_VALUE saved_value = lex_value;
    lex_buf_end = pattern + sizeof pattern - 1;
    scanpat(pattern);
    EXPR *p = lex_value.expr;
    lex_buf_end = saved_end;
    lex_value = saved_value;
    return expr_new_split(expr_underscore(), p, nullptr);
}

EXPR *gram_positional(int16_t op, int n, EXPR *a, EXPR *b, EXPR *c) {
    EXPR *e = expr_new_op(static_cast<uint16_t>(op), n, a, b, c);
    // A literal search string is known now, so its search table is built once here. The opcode and
    // count are tested on the returned node, not on the arguments.
    if (e->opcode == O_INDEX && e->count >= 2 && e->arg[2].kind == A_LITERAL) bm_build(e->arg[2].p.str, 0);
    return e;
}

// expr_new_op has parameters for three operands, so the fourth travels in a global. It is cleared
// afterwards so that no later node picks it up.
EXPR *gram_op4(int16_t op, EXPR *a, EXPR *b, EXPR *c, EXPR *d) {
    expr_operand4 = d;
    EXPR *e = expr_new_op(static_cast<uint16_t>(op), 4, a, b, c);
    expr_operand4 = nullptr;
    return e;
}

EXPR *gram_op5(int16_t op, EXPR *a, EXPR *b, EXPR *c, EXPR *d, EXPR *f) {
    expr_operand4 = d;
    expr_operand5 = f;
    EXPR *e = expr_new_op(static_cast<uint16_t>(op), 5, a, b, c);
    expr_operand4 = expr_operand5 = nullptr;
    return e;
}

EXPR *gram_range(EXPR *left, EXPR *right, int16_t dots) {
    EXPR *e = gram_op4(O_FLIP_OR_RANGE, left, right, nullptr, nullptr);
    e->flags |= static_cast<uint16_t>(dots);
    return e;
}

EXPR *gram_bareword(char *word) {
    EXPR *e = expr_alloc(1);
    e->opcode = O_ITEM;
    e->arg[1].kind = A_LITERAL;
    e->arg[1].p.str = str_from_text(word, static_cast<uint32_t>(strlen(word)));
    if (opt_warn || lex_opt_w) {
        // Only words made wholly of a to z draw the warning: `foo` does, `Foo` and `foo_1` do not,
        // nor does an empty word.
        bool lower = *word != '\0';
        for (const char *p = word; *p; p++)
            if (*p < 'a' || *p > 'z') lower = false;
        if (lower) err_warn("\"%s\" may clash with future reserved word", word);
    }
    // The string node was made from the word earlier, but the warning still prints it, so the free
    // comes last.
    free(word);
    return e;
}
