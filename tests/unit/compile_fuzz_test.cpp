// Generated scripts through the whole compiler and back through the release
// of their trees: under the sanitizers this finds trees the constructors
// build wrong or release twice. The generator is seeded, so every run
// compiles the same scripts.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "compiler/tree/construct.h"
#include "compiler/parse/parse.h"
#include "lex_harness.h"
#include "values/array.h"

namespace {

// Writes random script texts by mutual recursion, then parses each one and releases the tree it
// left. Statements call back into statement lists for nested blocks and into expressions for
// conditions, with a depth argument that bounds the nesting. Both tests draw from this one
// generator, so the scripts of the second depend on how much the first has drawn: run alone, it
// compiles other texts.
std::mt19937 rng(4242);
// Gives 0 to n - 1; n must be above zero, since a remainder by zero is undefined.
int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
template <size_t N>
const char *one_of(const char *const (&list)[N]) { return list[pick(static_cast<int>(N))]; }

const char *const vars[] = {"$a", "$b", "$_", "$x[0]", "$x[$i]", "$h{'k'}", "$h{1,2}", "$#x", "$n"};
const char *const lits[] = {"1", "0", "3.5", "'s'", "\"a$a\"", "-1", "40000", "''", "'0'"};
const char *const binary[] = {"+", "-", "*", "/", "%", "x", ".", "**", "<<", ">>", "<", "==", "!=", "eq", "ne",
                              "lt", "gt", "&&", "||", "&", "|", "^", "..", "=~", "!~", "<=", ">=", "<=>", "cmp"};
const char *const unary[] = {"length", "defined", "chop", "ord", "int", "sqrt", "log", "-e", "-t", "!", "-", "~",
                             "scalar", "undef", "eval", "hex"};

std::string expr(int d);

// Subscripts ask for expr(1) whatever the caller's depth, so depth alone does not end this
// recursion. Chance does: expr(1) comes here in 2 of its 14 cases and 2 of the 6 forms call
// expr(1) again, a 1 in 21 chance of another round.
std::string lvalue() {
    switch (pick(6)) {
    case 0: return pick(2) ? "$a" : "$_";
    case 1: return "$x[" + expr(1) + "]";
    case 2: return "@x";
    case 3: return std::string("(") + one_of(vars) + ", " + one_of(vars) + ")";
    case 4: return "substr($a, 1, 2)";
    default: return "$h{" + expr(1) + "}";
    }
}

std::string expr(int d) {
    if (d <= 0) return pick(2) ? one_of(vars) : one_of(lits);
    switch (pick(14)) {
    // No parentheses go round the operands, so the parser's own precedence decides the grouping.
    case 0: case 1: case 2: return expr(d - 1) + " " + one_of(binary) + " " + expr(d - 1);
    case 3: return std::string(one_of(unary)) + " " + expr(d - 1);
    case 4: return "(" + expr(d - 1) + ", " + expr(d - 1) + ")";
    case 5: return lvalue() + " = " + expr(d - 1);
    case 6: return lvalue() + " .= " + expr(d - 1);
    case 7: return expr(d - 1) + " ? " + expr(d - 1) + " : " + expr(d - 1);
    case 8: return "split(/,/, " + expr(d - 1) + ")";
    case 9: return "&f(" + expr(d - 1) + ")";
    case 10: return std::string(pick(2) ? "$a" : "$n") + (pick(2) ? "++" : "--");
    case 11: return "join(',', " + expr(d - 1) + ")";
    case 12: return pick(2) ? "/ab/" : "s/a/b/";
    default: return "<STDIN>";
    }
}

std::string statements(int d);

std::string statement(int d) {
    if (d <= 0) return expr(2) + ";\n";
    switch (pick(12)) {
    case 0:
        return "if (" + expr(2) + ") {\n" + statements(d - 1) + "} elsif (" + expr(1) + ") {\n" + statements(d - 1) +
               "} else {\n" + statements(d - 1) + "}\n";
    case 1: return "while (" + expr(2) + ") {\n" + statements(d - 1) + "} continue { " + expr(1) + "; }\n";
    case 2: return "for $i (" + expr(2) + ") {\n" + statements(d - 1) + "}\n";
    case 3: return "for ($i = 0; " + expr(1) + "; $i++) {\n" + statements(d - 1) + "}\n";
    case 4: return expr(2) + " if " + expr(2) + ";\n";
    case 5: return "do {\n" + statements(d - 1) + "} while (" + expr(1) + ");\n";
    case 6: return "next if " + expr(1) + ";\n";
    case 7: return "sub f {\n" + statements(d - 1) + "return " + expr(1) + ";\n}\n";
    case 8: return "L: {\n" + statements(d - 1) + "}\n";
    case 9:
        // Three tests of $n in a row are the shape that can become a numeric switch; the random
        // bound also puts strings and the fraction 3.5 there.
        return std::string("if ($n == 1) { 1; } elsif ($n == 2) { 2; } elsif ($n > ") + one_of(lits) + ") { 3; }\n";
    case 10: return "unless (" + expr(2) + ") {\n" + statements(d - 1) + "}\n";
    default: return expr(3) + ";\n";
    }
}

std::string statements(int d) {
    std::string s;
    for (int i = 0, n = 1 + pick(3); i < n; i++) s += statement(d);
    return s;
}

// Compiles n generated scripts as eval texts (errors go to $@, a fatal
// one unwinds) and releases each tree; under -d from a script stream, so
// that statements get their debugger hooks. Returns how many had no error.
int compile_generated(int n, bool debug) {
    int clean = 0;
    for (int iter = 0; iter < n; iter++) {
        std::string text = statements(3);
        lex_test_reset();
        if (debug) {
            lex_opt_d = true;
            sym_ensure_array(cmd_compiling.file);
            ary_empty(stab_array(cmd_compiling.file));
            lex_test_start_stream(text);
        } else {
            lex_test_start_eval(text);
        }
        lex_preamble_pending = false;
        in_eval_depth = 1;
        str_set_text(stab_scalar(sym_lookup("@", 1)), "");
        // Together with the reset after the release, this keeps a script that unwinds before
        // storing a tree from handing the previous tree to the release again.
        cmd_eval_root = nullptr;
        testing::internal::CaptureStderr();
        try {
            parse_script();
        } catch (EVAL_UNWIND &) {
        }
        // Reached on the unwinding path too, because the catch swallows the exception. gtest holds
        // one stderr capture at a time, so this one must end before the release starts its own.
        testing::internal::GetCapturedStderr();
        in_eval_depth = 0;
        if (parse_error_count == 0) clean++;
        testing::internal::CaptureStderr();
        cmd_release_chain(cmd_eval_root);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << text;   // no malformed chain
        cmd_eval_root = nullptr;
        lex_test_end_stream();
        lex_opt_d = false;
    }
    return clean;
}

// The floor of 300 notices a generator that drifts into texts the parser mostly rejects, which
// would leave few whole trees to test.
TEST(CompileFuzz, GeneratedScriptsBuildAndRelease) {
    EXPECT_GT(compile_generated(1000, false), 300);   // about half have no error
}

TEST(CompileFuzz, UnderTheDebuggerSwitch) {
    EXPECT_GT(compile_generated(300, true), 90);
}

}  // namespace
