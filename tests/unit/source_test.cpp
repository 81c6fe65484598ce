// Source preambles and line handling: what -n, -p, -l, -a and -d put around
// the script, -x, a first `:` line, -P line directives, __END__ and DATA.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "tests/unit/lex_harness.h"
#include "values/array.h"

namespace {

// The token dump without the expectations.
std::string words(const std::string &dump) {
    // Drops the mark only before a space or the end and keeps that space: "SCALAR($a)/0 ';'/1"
    // becomes "SCALAR($a) ';'".
    return std::regex_replace(dump, std::regex("/[0-2]( |$)"), "$1");
}

}  // namespace

TEST(Preamble, LineLoopSwitches) {
    // The script is just "print;", so the other tokens come from the switches. With -p a CONTINUE
    // block does a second print; with -l and -a a CHOP and a SPLIT into @F come before the
    // script's own text.
    struct { bool n, p, l, a; const char *tokens; } cases[] = {
        {true, false, false, false,
         "LABEL(line) WHILE(0) '(' TERM(READ ARGV) ')' '{' LIST_OP(PRINT) ';' ';' ';' '}' END"},
        {false, true, false, false,
         "LABEL(line) WHILE(0) '(' TERM(READ ARGV) ')' '{' LIST_OP(PRINT) ';' ';' ';' '}' CONTINUE '{' "
         "LIST_OP(PRINT) ';' ';' '}' END"},
        {true, false, true, true,
         "LABEL(line) WHILE(0) '(' TERM(READ ARGV) ')' '{' LVALUE_FN(CHOP) ';' ARRAY(@F) '=' SPLIT '(' "
         "TERM(LITERAL  ) ')' ';' LIST_OP(PRINT) ';' ';' ';' '}' END"},
    };
    for (auto &c : cases) {
        lex_test_reset();
        lex_opt_n = c.n;
        lex_opt_p = c.p;
        lex_opt_l = c.l;
        lex_opt_a = c.a;
        EXPECT_EQ(words(lex_test_run("print;\n").tokens), c.tokens);
        // Reading to the end must clear both switches, or another read at the end could give the
        // closing text again.
        EXPECT_FALSE(lex_opt_n || lex_opt_p);  // the end text comes once
    }
}

TEST(Preamble, DebuggerLine) {
    lex_test_reset();
    lex_opt_d = true;
    // The variable's text replaces the built-in debugger line. It is unset again before the second
    // run, which expects the default REQUIRE of voskdb.vk.
    setenv("VOSKDB", "1;", 1);
    EXPECT_EQ(words(lex_test_run("$a;\n").tokens), "TERM(LITERAL 1) ';' ';' SCALAR($a) ';' ';' END");
    unsetenv("VOSKDB");
    lex_test_reset();
    lex_opt_d = true;
    EXPECT_EQ(words(lex_test_run("").tokens), "UNARY_NAMED(REQUIRE) TERM(LITERAL voskdb.vk) ';' ';' END");
}

TEST(Records, SkipToHashUnderX) {
    lex_test_reset();
    lex_opt_x = true;
    LEX_RUN r = lex_test_run("junk $a\nmore\n#!vosk\n__LINE__;\n");
    EXPECT_EQ(words(r.tokens), "TERM(LITERAL 2) ';' ';' END");
}

TEST(Records, FirstLineColonIsSkipped) {
    lex_test_reset();
    EXPECT_EQ(words(lex_test_run("  : # comment\n$a;\n").tokens), "SCALAR($a) ';' ';' END");
    lex_test_reset();
    EXPECT_EQ(words(lex_test_run("#!/usr/bin/vosk -w\n$a;\n").tokens), "SCALAR($a) ';' ';' END");
}

TEST(Records, DebuggerKeepsEveryLine) {
    lex_test_reset();
    lex_opt_d = true;
    setenv("VOSKDB", "", 1);
    // The lines are kept in the array of the file's symbol, indexed by line number from 1. A
    // string that runs over a line end is still stored as two lines, here 2 and 3.
    STAB *file = sym_ensure_array(cmd_compiling.file);
    lex_test_run("$a;\n$b = 'x\ny';\n");
    unsetenv("VOSKDB");
    ARRAY *lines = stab_array(file);
    ASSERT_NE(lines, nullptr);
    ASSERT_GE(ary_last_index(lines), 3);
    EXPECT_STREQ(str_text(ary_get(lines, 1, 0)), "$a;\n");
    EXPECT_STREQ(str_text(ary_get(lines, 2, 0)), "$b = 'x\n");
    EXPECT_STREQ(str_text(ary_get(lines, 3, 0)), "y';\n");
}

TEST(Records, LineDirectives) {
    lex_test_reset();
    lex_opt_P = true;
    std::string tokens = words(lex_test_run("$a;\n# 12 \"lib.vh\"\n__LINE__; __FILE__;\n# line 7\n__LINE__;\n#define X\n__LINE__;\n").tokens);
    EXPECT_EQ(tokens, "SCALAR($a) ';' TERM(LITERAL 12) ';' TERM(LITERAL lib.vh) ';' TERM(LITERAL 7) ';' "
                      "TERM(LITERAL 9) ';' ';' END");
}

TEST(Records, EndHandsTheRestToData) {
    lex_test_reset();
    sym_lookup("DATA", 1);
    FILE *f = lex_test_start_stream("$a;\n__END__\nrest 1\nrest 2\n");
    std::string seen;
    // The loop ends at token 0, which comes at __END__, before the two remaining lines are read.
    for (int t; (t = lex_next_token()) != 0;) seen += lex_test_render(t) + " ";
    EXPECT_EQ(seen, "SCALAR($a)/0 ';'/1 ';'/1 ");
    IOREC *io = stab_io(sym_lookup("DATA", 0));
    ASSERT_NE(io, nullptr);
    // DATA gets the very stream the lexer was reading, placed just after the __END__ line, so the
    // next fgets returns "rest 1".
    EXPECT_EQ(io->ifp, f);
    EXPECT_EQ(io->type, '<');
    char line[32];
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "rest 1\n");
    fclose(f);
}

TEST(RecordsDeathTest, HashBangNamingAnotherInterpreter) {
    static char arg0[] = "/usr/bin/voskdos";
    static char arg1[] = "script.vk";
    static char *argv[] = {arg0, arg1, nullptr};
    // The block runs in a child process, so its changes to the globals do not reach other tests.
    // The exit(0) is reached only if the lexer returns, and then the expected status 2 is missed.
    EXPECT_EXIT({
        lex_test_reset();
        lex_origargc = 2;
        lex_origargv = argv;
        lex_test_run("#!/nonexistent/other -x\nprint;\n");
        exit(0);
    }, testing::ExitedWithCode(2), "^Can't exec /nonexistent/other at t\\.vk line 1\\.\n$");
}

// The hand-over itself: the interpreter gets the word of the line and then
// the program's own arguments.
TEST(RecordsDeathTest, HashBangHandsTheScriptOver) {
    // The program's own name is left out of the hand-over, so the command becomes /bin/sh -c "exit
    // 7". Status 7 shows that both the -c of the line and the argument arrived; a lexer that
    // returned would give 0.
    static char arg0[] = "voskdos";
    static char arg1[] = "exit 7";
    static char *argv[] = {arg0, arg1, nullptr};
    EXPECT_EXIT({
        lex_test_reset();
        lex_origargc = 2;
        lex_origargv = argv;
        lex_test_run("#!/bin/sh -c\nprint;\n");
        exit(0);
    }, testing::ExitedWithCode(7), "");
}
