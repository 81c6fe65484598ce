// The tokenizer feeding the parser driver: scripts the grammar accepts, and
// a syntax error reported with the tokens that follow it.
#include <gtest/gtest.h>

#include "compiler/parse/parse.h"
#include "tests/unit/lex_harness.h"

namespace {

// Runs a whole text through tokenizer and parser and returns the parser's result, with 0 meaning
// accepted. The lexer state must be reset before the stream is opened, and the stream is closed
// before the result is handed back. The error count stays readable afterwards, so the tests check
// it together with the captured messages.
int16_t parse_text(const std::string &text) {
    lex_test_reset();
    lex_test_start_stream(text);
    int16_t r = parse_script();
    lex_test_end_stream();
    return r;
}

}  // namespace

TEST(TokenizerAndParser, AcceptsScripts) {
    for (const char *text : {
             "$a = 1; print $a;\n",
             "if ($x) { print \"yes\\n\"; } else { print STDERR 'no'; }\n",
             "foreach $x (1..5) { $s += $x ** 2; }\n",
             "while (<STDIN>) { chop; s/a/b/g; tr/a-z/A-Z/; print if /x$/; }\n",
             "print <<EOF . \"x\";\nhello\nEOF\n",
             "sub f { local($a) = @_; return $a x 3; }\n&f(2);\n",
             "@a = sort byname @b; %h = (); $h{'k'} = $#a;\n",
             "print(\"a\", 1) if -e $f && $a ? 1 : 0;\n",
         }) {
        // Captured for each script separately, so that a stray warning is blamed on the text that
        // caused it.
        testing::internal::CaptureStderr();
        EXPECT_EQ(parse_text(text), 0) << text;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << text;
        EXPECT_EQ(parse_error_count, 0) << text;
    }
}

TEST(TokenizerAndParser, SyntaxErrorQuotesTheFollowingTokens) {
    testing::internal::CaptureStderr();
    parse_text("$a = 1;\n$b = = 2;\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "parse error in file t.vk at line 2, next 2 tokens \"= =\"\n");
    EXPECT_EQ(parse_error_count, 1);
}
