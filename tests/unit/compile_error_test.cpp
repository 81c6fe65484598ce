// Compile-error reporting and the tokenizer's own errors and warnings.
#include <gtest/gtest.h>

#include "tests/unit/lex_harness.h"

namespace {

// One string serves all tests and outlives each call, because the tokenizer positions set by
// place() point into its buffer.
STR *error_line() {
    static STR *s;
    if (!s) s = str_alloc(0);
    return s;
}

// Points the tokenizer at text with the three positions at the given
// offsets (previous token start, token start, scan position).
void place(const char *text, int prev, int last, int pos) {
    lex_test_reset();
    cmd_compiling.line = 3;
    str_set_text(error_line(), text);
    lex_start(error_line(), nullptr);
    char *b = error_line()->buf;
    lex_prev_token_start = prev < 0 ? nullptr : b + prev;
    lex_token_start = b + last;
    lex_pos = b + pos;
    lex_string_first_line = lex_string_close_line = 0;
}

// Gives back what reached stderr, which is empty when the message went elsewhere, as inside an
// eval.
std::string report(const char *msg) {
    testing::internal::CaptureStderr();
    parse_report_error(msg);
    return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(CompileError, ContextOfTheMessage) {
    struct { const char *text; int prev, last, pos, lookahead; const char *want; } cases[] = {
        {"foo bar baz", 0, 4, 8, -2, "syntax error in file t.vk at line 3, next 2 tokens \"foo bar \"\n"},
        {"  foo bar", 0, 5, 9, -2, "syntax error in file t.vk at line 3, next 2 tokens \"foo bar\"\n"},
        {"foo bar", 4, 4, 7, -2, "syntax error in file t.vk at line 3, next token \"bar\"\n"},
        {"foo", 3, 3, 3, 0, "syntax error in file t.vk at line 3, at EOF\n"},
        {"foo", 3, 3, 3, 127, "syntax error in file t.vk at line 3, at EOF\n"},
        {"foo", 3, 3, 3, 1, "syntax error in file t.vk at line 3, next char ^A\n"},
        {"foo", 3, 3, 3, 'x', "syntax error in file t.vk at line 3, next char x\n"},
        {"foo", 3, 3, 3, 300, "syntax error in file t.vk at line 3, next token ???\n"},
    };
    for (auto &c : cases) {
        place(c.text, c.prev, c.last, c.pos);
        parse_lookahead = c.lookahead;
        EXPECT_EQ(report("syntax error"), c.want) << c.text;
        // The count is back at 1 for each row because place() resets the tokenizer state first.
        EXPECT_EQ(parse_error_count, 1);
    }
    // The lookahead is a global, so it is put back for the tests that follow.
    parse_lookahead = -2;
}

TEST(CompileError, MarkedBytesAreShownPlain) {
    // A marked byte is the plain one with its top bit set: 0xA8 is "(" (0x28) and 0xFD is "}"
    // (0x7D). Both the message and the copy must drop that bit.
    place("print\xA8\"a\")", 0, 5, 10);
    EXPECT_EQ(report("syntax error"), "syntax error in file t.vk at line 3, next 2 tokens \"print(\"a\")\"\n");
    char out[8];
    parse_copy_unmarked(out, "a\xFD\xA8", 3);
    EXPECT_STREQ(out, "a}(");
}

TEST(CompileError, RunawayStringHint) {
    place("x", 1, 1, 1);
    lex_string_first_line = 1;
    lex_string_close_line = 3;
    lex_string_open_delim = '"';
    lex_string_close_delim = '"';
    parse_lookahead = 0;
    EXPECT_EQ(report("syntax error"),
              "syntax error in file t.vk at line 3, at EOF\n"
              "  (Might be a runaway multi-line \"\" string starting on line 1)\n");
    parse_lookahead = -2;
}

TEST(CompileError, InsideAnEvalGoesToTheErrorVariable) {
    place("x", 1, 1, 1);
    in_eval_depth = 1;
    parse_lookahead = 0;
    // Messages are appended to the error variable, so it must start empty for the exact
    // comparison.
    str_set_text(msg_eval_error_target(), "");
    EXPECT_EQ(report("first"), "");
    EXPECT_EQ(report("second"), "");
    EXPECT_STREQ(str_text(msg_eval_error_target()),
                 "first in file t.vk at line 3, at EOF\nsecond in file t.vk at line 3, at EOF\n");
    // Left raised, the depth would send the reports of later tests to the error variable too.
    in_eval_depth = 0;
    parse_lookahead = -2;
}

TEST(CompileErrorDeathTest, TheTenthErrorStops) {
    // The "nine" marker proves that nine errors return to the caller and the tenth does not. Had
    // it returned, exit(0) would give the wrong status.
    EXPECT_EXIT({
        place("x", 1, 1, 1);
        parse_lookahead = 0;
        for (int i = 0; i < 9; i++) parse_report_error("e");
        fputs("nine\n", stderr);
        parse_report_error("e");
        exit(0);
    }, testing::ExitedWithCode(255), "(e in file t.vk at line 3, at EOF\n){9}nine\ne in file t.vk at line 3, at EOF\n"
                                       "t.vk has too many errors.\n$");
}

TEST(KeywordsDeathTest, FatalErrors) {
    // The messages are regular expressions anchored at both ends, so further output on stderr
    // fails the row.
    struct { const char *text; const char *message; } cases[] = {
        {"foreach x (@a) {}\n", "^Missing \\$ on loop variable at t\\.vk line 1\\.\n$"},
        {"sort;\n", "^sort is now a reserved word at t\\.vk line 1\\.\n$"},
        {"@a = (sort);\n", "^sort is now a reserved word at t\\.vk line 1\\.\n$"},
        {"print STDOUT, \"x\";\n", "^No comma allowed after filehandle at t\\.vk line 1\\.\n$"},
        {"print(STDOUT , 1);\n", "^No comma allowed after filehandle at t\\.vk line 1\\.\n$"},
        {"sort byname, @a;\n", "^No comma allowed after subroutine name at t\\.vk line 1\\.\n$"},
    };
    for (auto &c : cases) {
        // Each row needs its own child process, as the fatal error ends it.
        EXPECT_EXIT({
            lex_test_reset();
            lex_test_run(c.text);
            exit(0);
        }, testing::ExitedWithCode(255), c.message) << c.text;
    }
}

TEST(Keywords, CommaAfterAListedWordIsAccepted) {
    for (const char *text : {"print length, \"x\";\n", "print x, 1;\n", "print time, 1;\n", "foreach $x (@a) {}\n"}) {
        lex_test_reset();
        std::string tokens = lex_test_run(text).tokens;
        // Reaching END shows that the whole text was tokenized. A fatal error would end the test
        // program itself here, as no child process is used.
        EXPECT_NE(tokens.find("END"), std::string::npos) << text;
    }
}

TEST(Keywords, Warnings) {
    // Rows come in near pairs. "length - 1" warns while "length -1" does not, and these ambiguity
    // warnings appear with w off. The print (...) warning needs w and something like ", 2" behind
    // the parenthesis.
    struct { const char *text; bool w; const char *stderr_text; } cases[] = {
        {"\\+1;\n", false, "Spurious backslash ignored at t.vk line 1.\n"},
        {"$a = length - 1;\n", false, "Warning: Use of \"length\" without parens is ambiguous at t.vk line 1.\n"},
        {"$a = length -1;\n", false, ""},
        {"$a = -e /x/;\n", false, "Warning: Use of \"-e\" without parens is ambiguous at t.vk line 1.\n"},
        {"print (1), 2;\n", true, "print (...) interpreted as function at t.vk line 1.\n"},
        {"print (1);\n", true, ""},
        {"print (1), 2;\n", false, ""},
        {"printf (\"%d\", 1) | 2;\n", true, ""},
    };
    for (auto &c : cases) {
        lex_test_reset();
        // Set for every row, so one row's switch cannot carry over into the next.
        lex_opt_w = c.w;
        testing::internal::CaptureStderr();
        lex_test_run(c.text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text) << c.text;
    }
}
