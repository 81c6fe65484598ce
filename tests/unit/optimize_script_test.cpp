// Scripts whose statements the compiler optimises (folded constants,
// short-cut conditions, switch tables, closed loops, and-or statements)
// must print what the unoptimised program would.
#include <gtest/gtest.h>

#include "tests/unit/exec_harness.h"

namespace {

// The script is a C++ literal first, so a newline escape meant for the script itself is written
// with two backslashes.
struct CASE {
    const char *name;
    const char *script;
    const char *out;
};

// Error output and status are compared too, so a script that prints the right text and then warns
// or fails does not pass. Several cases push onto the same array name and need each run to start
// with empty variables.
void run_cases(const std::vector<CASE> &cases) {
    for (const CASE &c : cases) {
        SCRIPT_RUN r = run_script(c.script);
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
    }
}

TEST(OptimizedScripts, ConstantConditionsAndLoops) {
    // The output shows which side of a test ran. With "for (;;)", $i is raised and tested before
    // the print, so 1, 2 and 3 appear and 4 leaves the loop. In the and-or case only 0 || and 1 &&
    // reach their right side, which gives "ab".
    run_cases({
        {"while (0) never runs", "while (0) { print 'x'; } until (1) { print 'y'; } print \"done\\n\";\n", "done\n"},
        {"do block while runs first",
         "$i = 0; do { print 'b'; } while ($i); do { print 'c'; } until (1); print \"\\n\";\n", "bc\n"},
        {"modifier while tests first", "$i = 0; print 'x' while $i; print \"\\n\";\n", "\n"},
        {"for (;;) with last", "for (;;) { last if ++$i > 3; print $i; } print \"\\n\";\n", "123\n"},
        {"empty for body", "for ($i = 0; $i < 3; $i++) { } print \"$i\\n\";\n", "3\n"},
        {"and-or statements", "0 || print 'a'; 1 && print 'b'; 1 || print 'c'; 0 && print 'd'; print \"\\n\";\n",
         "ab\n"},
        {"unused post-increment", "$x = 5; $x++; $x--; $x++; print \"$x\\n\";\n", "6\n"},
        {"if-run at the end of a loop body",
         "push(@l, 1); push(@l, 2); push(@l, 3); for $i (@l) { if ($i == 2) { print 'two'; } elsif ($i == 9) { print 'nine'; } } print \"\\n\";\n",
         "two\n"},
        {"foreach over an array", "push(@l, 3); push(@l, 1); push(@l, 2); for $i (@l) { print $i; } for (@l) { print; } print \"\\n\";\n", "312312\n"},
        {"next jumps to the re-test", "push(@l, 1); push(@l, 2); push(@l, 3); push(@l, 4); for $i (@l) { next if $i == 3; print $i; } print \"\\n\";\n", "124\n"},
    });
}

TEST(OptimizedScripts, SwitchTablesDecideLikeTheTests) {
    // The first test that holds must win, as in the plain chain. In the first case 3 passes none
    // and prints "-", but 3.5 prints "g", so the value must not be cut to a whole number before
    // the choice. In the character case "apple", "avocado" and "a" share a first letter, so that
    // letter alone cannot decide: "a" must still reach the else and print 0.
    run_cases({
        {"numeric switch with a fraction",
         "push(@v, 0.5); push(@v, 1); push(@v, 2); push(@v, 3); push(@v, 3.5); push(@v, 4); push(@v, 5); push(@v, 9); foreach $n (@v) { if ($n < 1) { print 'l'; } elsif ($n == 1) { print 'o'; }"
         " elsif ($n > 3) { print 'g'; } elsif ($n == 2) { print 't'; } else { print '-'; } } print \"\\n\";\n",
         "lot-gggg\n"},
        {"numeric switch with <= and >=",
         "push(@v, -1); push(@v, 0); push(@v, 1); push(@v, 2); push(@v, 3); push(@v, 4); push(@v, 5); push(@v, 6); foreach $n (@v) { if ($n <= 1) { print 'a'; } elsif ($n >= 5) { print 'c'; }"
         " elsif ($n == 3) { print 'b'; } else { print '-'; } } print \"\\n\";\n",
         "aaa-b-cc\n"},
        {"character switch",
         "push(@w, 'apple'); push(@w, 'avocado'); push(@w, 'banana'); push(@w, 'cherry'); push(@w, ''); push(@w, 'a'); foreach $w (@w) { if ($w eq 'apple') { print 1; }"
         " elsif ($w eq 'avocado') { print 2; } elsif ($w eq 'banana') { print 3; } else { print 0; } }"
         " print \"\\n\";\n",
         "123000\n"},
        {"string tests with ne stay plain",
         "push(@w, 'a'); push(@w, 'b'); foreach $w (@w) { if ($w ne 'a') { print 'n'; } elsif ($w eq 'a') { print 'e'; }"
         " elsif ($w eq 'c') { print 'c'; } } print \"\\n\";\n",
         "en\n"},
    });
}

TEST(OptimizedScripts, FoldsAndRewrites) {
    // The first script has only constant operands, so its results can be worked out before it
    // runs. In the second, "35" is not one number but elements 3 and 5 printed side by side,
    // followed by the length of "abcd".
    run_cases({
        {"folded constants", "print 2 + 3, ' ', 'ab' x 3, ' ', 1 ? 'y' : 'n', ' ', length('abc'), \"\\n\";\n",
         "5 ababab y 3\n"},
        {"constant index and length",
         "push(@a, 0); push(@a, 1); push(@a, 2); push(@a, 3); push(@a, 4); push(@a, 5); $s = 'abcd';"
         " print $a[3], $a[5], ' ', length($s), \"\\n\";\n", "35 4\n"},
    });
}

}  // namespace
