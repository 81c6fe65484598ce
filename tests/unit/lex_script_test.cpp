// The tokenizer's forms as scripts see them: texts compiled and run end to
// end, so what a token became shows in what the script prints.
#include <gtest/gtest.h>

#include "tests/unit/exec_harness.h"


TEST(ScriptTokens, NumbersRangesAndRepeat) {
    // A 0x with no digits reads as 0, and 0777 is octal: 7*64 + 7*8 + 7 = 511. The spacing in $a
    // -1 means subtraction inside an expression but a handle straight after print, so the last
    // case expects its -1 in the fourth field, standard error.
    run_script_cases({
        {"number forms", "print 0x1f, ' ', 0777, ' ', 1_000_000, ' ', .5, ' ', 1.e5, ' ', 0x, \"\\n\";\n",
         "31 511 1000000 0.5 100000 0\n"},
        {"x3 after a term", "$a = 'ab'; print $a x3, \"\\n\";\n", "ababab\n"},
        {"a subtraction after a variable", "$a = 5; $b = $a -1; $c = $a - 1; print $b, $c, \"\\n\";\n", "44\n"},
        {"but after print the variable is the handle", "$a = 'STDERR'; print $a -1;\n", "", "-1"},
    });
}

TEST(ScriptTokens, PrintForms) {
    // The parentheses right after print close its list, so the 2 after them is never printed.
    run_script_cases({
        {"print (...) takes only the parenthesised list", "print (1), 2; print \"\\n\";\n", "1\n"},
        {"print $fh -1 prints to the handle", "$fh = 'STDOUT'; print $fh -1; print \"\\n\";\n", "-1\n"},
        {"print STDOUT -1", "print STDOUT -1; print \"\\n\";\n", "-1\n"},
        {"print(...) as a list operator in parentheses", "print(\"a\", 1); print \"\\n\";\n", "a1\n"},
    });
}

TEST(ScriptTokens, QuotesAndHereDocuments) {
    // Double quotes take \x41 and octal \101 both as A and \cA as byte 1; single quotes undo just
    // \' and \\, so \n stays two characters. __LINE__ is 3 after two blank lines.
    run_script_cases({
        {"escapes", "print \"\\x41\\101\\cA|\\t|\", 'a\\'b\\\\c\\n', \"\\n\";\n", "AA\001|\t|a'b\\c\\n\n"},
        {"qq{} ends at the first }", "print qq{a{b}, \"\\n\";\n", "a{b\n"},
        {"here-document and the rest of its line", "print <<EOF . \"x\\n\";\nhello\nEOF\n", "hello\nx\n"},
        {"here-document interpolates, <<'' does not", "$v = 7;\nprint <<A, <<'B';\nv=$v\nA\nv=$v\nB\n",
         "v=7\nv=$v\n"},
        {"__LINE__", "\n\nprint __LINE__ . \"\\n\";\n", "3\n"},
        {"${name}", "$name = 'n'; print ${name}, \"\\n\";\n", "n\n"},
        {"reading <STDIN>", "$l = <STDIN>; print $l;\n", "line 1\n", "", 0, "line 1\nline 2\n"},
    });
}
