// Scripts run end to end through the tokenizer, parser, statement executor
// and evaluator: operators with their 16/32-bit edges, control flow, flip-
// flops, interpolation, print separators, die and warn, and the -n/-p/-l
// wrappers on standard input.
#include <gtest/gtest.h>

#include "tests/unit/exec_harness.h"


TEST(ScriptArithmetic, SixteenAndThirtyTwoBitEdges) {
    // Bit operators work on unsigned 32-bit values: -1 becomes 4294967295, and shifting it right
    // by one gives 2147483647. A shift count keeps its low byte, so 257 shifts by 1. A length of
    // 40000 would print as -25536 if it were held in a signed 16-bit value. oct stops at the first
    // character that is not an octal digit, hence 0 for '9'.
    run_script_cases({
        {"modulus of negatives", "print -1 % 3, ' ', -3 % 3, ' ', 7 % -3, \"\\n\";\n", "2 0 7\n"},
        {"modulus at run time", "$a = -7; $b = 3; print $a % $b, ' ', 7.9 % 3, \"\\n\";\n", "2 1\n"},
        {"shifts are unsigned", "$m = -1; $o = 1; print $m >> 1, ' ', $o << 31, ' ', ~0, ' ', ~$o, \"\\n\";\n",
         "2147483647 2147483648 4294967295 4294967294\n"},
        {"shift count low byte", "$n = 257; print 1 << $n, \"\\n\";\n", "2\n"},
        {"bit operators", "$a = 12; print $a & 10, ' ', $a | 3, ' ', $a ^ 5, \"\\n\";\n", "8 15 9\n"},
        {"int truncates toward zero", "$x = -3.7; print int($x), ' ', int(3.7), \"\\n\";\n", "-3 3\n"},
        {"hex and oct", "print hex('ff'), ' ', oct('0x1F'), ' ', oct(' 0755'), ' ', oct('9'), \"\\n\";\n",
         "255 31 493 0\n"},
        {"power and division", "$a = 2; print $a ** 10, ' ', 7 / $a, ' ', -$a, \"\\n\";\n", "1024 3.5 -2\n"},
        {"sqrt of zero", "$z = 0; print sqrt($z), \"\\n\";\n", "0\n"},
        {"length is unsigned", "$s = 'x' x 20000; $s .= $s; print length($s), \"\\n\";\n", "40000\n"},
        {"division by zero", "$z = 0; print 1 / $z;\n", "", "Illegal division by zero at t.vk line 1.\n", 255},
        {"modulus zero", "$z = 0; print 1 % $z;\n", "", "Illegal modulus zero at t.vk line 1.\n", 255},
        {"log of zero", "$z = 0; print log($z);\n", "", "Can't take log of 0\n", 255},
        {"sqrt of negative", "$z = -4; print sqrt($z);\n", "", "Can't take sqrt of -4\n", 255},
    });
}

// A text of letters and digits increments within each character's own class and carries to the
// left, growing when the first one overflows: 'a9' gives 'b0' and 'zz' gives 'aaa'. Texts that
// look like numbers are counted as numbers, and an empty text becomes 1.
TEST(ScriptStrings, OperatorsAndIncrement) {
    // Some expected texts are several results run together: "2-13" is 2, -1 and 3, and "323" is 3,
    // 2 and 3. A repeat count drops its fraction and yields nothing at zero or below. substr gives
    // an empty text for a start past the end or a negative length, and rindex accepts a limit
    // beyond the text.
    run_script_cases({
        {"string increment", "$a = 'Az'; $a++; $b = 'zz'; $b++; $c = 'a9'; $c++; $d = 'Zz'; $d++; print \"$a $b $c $d\\n\";\n",
         "Ba aaa b0 AAa\n"},
        {"numeric increment", "$a = '9'; $a++; $b = '-1'; $b++; $c = ''; $c++; print \"$a $b $c\\n\";\n", "10 0 1\n"},
        {"pre and post increment", "$i = 5; $j = $i++; $k = ++$i; print \"$i $j $k\\n\";\n", "7 5 7\n"},
        {"repeat", "$s = 'ab'; print $s x 2.9, '|', $s x 0, '|', $s x -1, \"|\\n\";\n", "abab|||\n"},
        {"concat and append", "$s = 'a'; $s .= 'b'; $t = $s . 'c'; print \"$s $t\\n\";\n", "ab abc\n"},
        {"substr", "$s = 'hello'; print substr($s, -1), '|', substr($s, 10), '|', substr($s, 1, 3), '|', substr($s, 2, -1), \"|\\n\";\n",
         "o||ell||\n"},
        {"substr assignment", "$s = 'hello'; substr($s, 0, 1) = 'J'; print \"$s\\n\";\n", "Jello\n"},
        {"index and rindex", "$s = 'hello'; print index($s, 'l'), index($s, 'z'), index($s, 'l', 3), ' ', rindex($s, 'l'), rindex($s, 'l', 2), rindex($s, 'l', 99), \"\\n\";\n",
         "2-13 323\n"},
        {"ord", "print ord('A'), ' ', ord(''), \"\\n\";\n", "65 0\n"},
    });
}

// A literal on the right may let a comparison be decided early, so the texts cover equal, longer,
// shorter and differing values. For lt, 'abc' against 'abc' is false by equality, while 'abb'
// differs and still has to come out true.
TEST(ScriptComparisons, NumbersAndTexts) {
    // && and || give back the operand that decided, not 1 or 0: 0 || 7 is 7, and '' || 0 is 0, not
    // the empty text. In the three-way case "1-10" is 1, -1 and 0.
    run_script_cases({
        {"numeric results are 1 and 0", "$a = 2; print $a < 1, '|', $a > 1, '|', !$a, '|', !0, \"|\\n\";\n", "0|1|0|1|\n"},
        {"three-way", "print 10 <=> 9, 9 <=> 10, 3 <=> 3, ' ', 'a' cmp 'b', 'b' cmp 'a', 'a' cmp 'a', \"\\n\";\n",
         "1-10 -110\n"},
        {"eq against longer and shorter",
         "$x = 'abcd'; $y = 'ab'; $z = 'abc'; print $x eq 'abc' ? 1 : 0, $y eq 'abc' ? 1 : 0, $z eq 'abc' ? 1 : 0, \"\\n\";\n",
         "001\n"},
        {"lt decides only on equal text", "$x = 'abc'; $y = 'abb'; print $x lt 'abc' ? 1 : 0, $y lt 'abc' ? 1 : 0, \"\\n\";\n",
         "01\n"},
        {"string relations", "$a = 'b'; print $a gt 'a', $a le 'b', $a ge 'c' ? 1 : 0, $a ne 'b' ? 1 : 0, \"\\n\";\n", "1100\n"},
        {"numeric compare of texts", "$a = '10'; print $a == 10.0 ? 'y' : 'n', $a != 10 ? 'y' : 'n', \"\\n\";\n", "yn\n"},
        {"and-or values", "$x = 5 && 0; $y = 0 || 7; $z = '' || 0; print \"$x $y [$z]\\n\";\n", "0 7 [0]\n"},
        {"conditional expression", "$a = 1; print $a ? 'yes' : 'no', ' ', !$a ? 'yes' : 'no', \"\\n\";\n", "yes no\n"},
    });
}

// The loop cases print their counters so that the order of test, body and step shows in the
// output. If next skipped the continue part, $i would stay at 2 and that script would not end. A
// do block runs once before its condition is tested, which is why a 'd' appears although $i is
// already 5.
TEST(ScriptControl, BranchesAndLoops) {
    // A goto into a loop body enters without the loop's test: with $i at 5 it prints 5 and steps
    // to 6, then the normal test lets one full pass print "a6". After foreach the loop variable
    // has its former value back, though the doubled elements remain in the array. A loop jump
    // without a label that finds no loop reports its label as <null>.
    run_script_cases({
        {"if elsif else",
         "foreach $v (@ARGV) {} $a = 3; if ($a == 1) { print 'one'; } elsif ($a == 3) { print 'three'; } else { print 'other'; }\n"
         "unless ($a == 3) { print 'no'; } else { print '!'; }\nprint \"\\n\";\n",
         "three!\n"},
        {"while until and for",
         "$i = 0; while ($i < 3) { print $i++; } until ($i == 0) { print $i--; } for ($j = 0; $j < 2; $j++) { print 'f'; } print \"\\n\";\n",
         "012321ff\n"},
        {"modifier loops", "$i = 0; print $i++ while $i < 3; $i = 5; do { print 'd'; } while ($i < 3); print \"\\n\";\n", "012d\n"},
        {"next runs the continue part",
         "$i = 0; while ($i < 5) { next if $i == 2; print $i; } continue { $i++; } print \"\\n\";\n", "0134\n"},
        {"last leaves the loop", "for ($i = 0; ; $i++) { last if $i == 3; print $i; } print \"|$i\\n\";\n", "012|3\n"},
        {"redo runs the body again", "$n = 0; { $n++; redo if $n < 3; } print \"$n\\n\";\n", "3\n"},
        {"labels of nested loops",
         "OUTER: for ($i = 0; $i < 3; $i++) { for ($j = 0; $j < 3; $j++) { next OUTER if $j == 1; last OUTER if $i == 2; print \"$i$j \"; } } print \"\\n\";\n",
         "00 10 \n"},
        {"foreach aliases the elements",
         "push(@a, 1); push(@a, 2); push(@a, 3); $x = 'keep'; foreach $x (@a) { $x *= 2; } print \"@a $x\\n\";\n",
         "2 4 6 keep\n"},
        {"foreach over an empty array", "$x = 'keep'; foreach $x (@none) { print 'never'; } print \"$x\\n\";\n", "keep\n"},
        {"foreach with last and next",
         "push(@a, 1); push(@a, 2); push(@a, 3); push(@a, 4); foreach $e (@a) { next if $e == 2; last if $e == 4; print $e; } print \"\\n\";\n",
         "13\n"},
        {"goto backwards", "$n = 0;\nAGAIN: $n++;\nprint $n;\ngoto AGAIN if $n < 3;\nprint \"\\n\";\n", "123\n"},
        {"goto forwards skips", "goto L;\nprint 'skipped';\nL: print \"here\\n\";\n", "here\n"},
        {"goto into a loop body",
         "$i = 5; goto IN; while ($i < 7) { print 'a'; IN: print $i; $i++; } print \"\\n\";\n", "5a6\n"},
        {"bad labels", "next;\n", "", "Bad label: <null> at t.vk line 1.\n", 255},
        {"unknown loop label", "while (1) { last FOO; }\n", "", "Bad label: FOO at t.vk line 1.\n", 255},
        {"goto a missing label", "goto NOWHERE;\n", "", "Can't find label \"NOWHERE\"--aborting at t.vk line 1.\n", 255},
        {"return outside a subroutine", "return 1;\n", "", "Can't return outside a subroutine at t.vk line 1.\n", 255},
    });
}

// A range yields a running count while it is on, and its last value carries "E0", which marks the
// end yet still reads as the same number: 3E0 is 3. Constant ends are compared with the input line
// number.
TEST(ScriptFlipFlops, TurnOnAndOffAsWritten) {
    const char *lines = "a\nb\nc\nd\ne\nb\nx\n";
    // With 2..2 the end is tested on the line that started the range, so one line prints. With
    // 2...2 that test waits for the next line, the number 2 does not come again, and the range
    // runs to the end of input.
    run_script_cases({
        {"line numbers, two dots", "print \"$.:$x \" if $x = (2 .. 4);\n", "2:1 3:2 4:3E0 ", "", 0, lines},
        {"line numbers in a condition", "print if 2..4;\n", "b\nc\nd\n", "", 0, lines},
        {"three dots do not end on the same line", "print if 2...2;\n", "b\nc\nd\ne\nb\nx\n", "", 0, lines},
        {"two dots end on the same line", "print if 2..2;\n", "b\n", "", 0, lines},
        {"conditions that restart", "print if $_ eq \"b\\n\" .. $_ eq \"d\\n\";\n", "b\nc\nd\nb\nx\n", "", 0, lines},
        // The end test ($_ gt ...) is decided by its short-cut only for an equal
        // text; a range that ended by a full evaluation must test its start again.
        {"restart after an end found by evaluation", "print if $_ eq \"d\\n\" .. $_ gt \"d\\n\";\n", "d\ne\nd\n", "", 0,
         "d\ne\nd\n"},
    }, [] { SCRIPT_OPTIONS o; o.n = true; return o; }());
}

TEST(ScriptInterpolation, SubscriptsAndCase) {
    // Backslashes are doubled for C++, so the script itself sees \$x and \@x. An array name that
    // the script has not used stays as plain text, and a dollar right before the closing quote is
    // literal.
    run_script_cases({
        {"elements and join", "push(@a, 'x'); push(@a, 'y'); $h{'k'} = 'v'; $i = 1; print \"$a[0]-$a[$i] $h{'k'} @a\\n\";\n",
         "x-y v x y\n"},
        {"list separator", "push(@a, 1); push(@a, 2); $\" = ':'; print \"[@a]\\n\";\n", "[1:2]\n"},
        {"braced name", "$name = 'ab'; print \"${name}x\\n\";\n", "abx\n"},
        {"a missing array stays literal", "print \"x@nosuch y\\n\";\n", "x@nosuch y\n"},
        {"case changes", "$n = 'JOHN'; $m = 'mary'; print \"\\u\\L$n\\E! \\U$m\\E. \\l$n \\Uup\\n\";\n", "John! MARY. jOHN UP\n"},
        {"a trailing dollar", "print \"\\Ucost $\"; print \"|cost $\", \"|\\n\";\n", "COST $|cost $|\n"},
        {"escaped sigils", "$x = 1; print \"\\$x \\@x\\n\";\n", "$x @x\n"},
        {"last index", "push(@a, 1); push(@a, 2); print \"$#a\\n\";\n", "1\n"},
    });
}

TEST(ScriptPrint, SeparatorsAndHandles) {
    // printf's %d keeps 16 bits: 70000 - 65536 = 4464. select returns the former handle as a
    // package-qualified name, and passing that name back restores it.
    run_script_cases({
        {"field and record separators", "$, = '-'; $\\ = \"!\\n\"; print 'a', 'b'; print 'c';\n", "a-b!\nc!\n"},
        {"print to standard error", "print STDERR \"e\\n\"; print STDOUT \"o\\n\";\n", "o\n", "e\n"},
        {"print returns 1", "$r = print ''; print \"$r\\n\";\n", "1\n"},
        {"never opened handle", "$r = print NOPE 'x'; print \"[$r]\\n\";\n", "[0]\n"},
        {"select returns the previous handle", "$old = select(STDERR); print \"to err\\n\"; select($old); print \"$old\\n\";\n",
         "main'STDOUT\n", "to err\n"},
        {"printf", "printf(\"%d-%s\\n\", 70000, 'x');\n", "4464-x\n"},
    });
}

// A message that ends in a newline is printed as it stands; otherwise the script position is
// added, along with the input handle and its line count once something has been read. The status
// of die is 255 unless a failed call left an error number, as the open here leaves 2.
TEST(ScriptDieWarn, MessagesAndStatuses) {
    // The status of exit is cut to 16 bits, so 65537 becomes 1. Text printed before an exit or a
    // fatal error must still reach the output, and the x before fork shows that an unsupported
    // function fails when it is reached, not when the script is compiled.
    run_script_cases({
        {"die with position", "\ndie \"bad thing\";\n", "", "bad thing at t.vk line 2.\n", 255},
        {"die with a newline", "die \"exact\\n\";\n", "", "exact\n", 255},
        {"die without text", "die;\n", "", "Died at t.vk line 1.\n", 255},
        {"die joins its list", "die 'a', 'b';\n", "", "ab at t.vk line 1.\n", 255},
        {"warn continues", "warn \"careful\\n\"; warn; print \"after\\n\";\n", "after\n",
         "careful\nWarning: something's wrong at t.vk line 1.\n"},
        {"input position", "$_ = <STDIN>; die 'stop';\n", "", "stop at t.vk line 1, <STDIN> line 1.\n", 255, "l1\nl2\n"},
        {"exit status", "print 1; exit 3; print 2;\n", "1", "", 3},
        {"die after a failed call exits with its error number", "open(F, '<nosuch') || die \"no: $!\";\n", "",
         "no: No such file or directory\n", 2},
        {"exit wraps to 16 bits", "exit 65537;\n", "", "", 1},
        {"unsupported functions", "print 'x'; fork;\n", "x", "Unsupported function fork at t.vk line 1.\n", 255},
    });
}

// The loop tests whether the line read is true, not whether a line was read. A final "0" without a
// newline is false, so the loop ends without printing it. Reads by assignment and by append both
// advance $., which is 2 with the third line left unread.
TEST(ScriptReads, LinesFromStandardInput) {
    run_script_cases({
        {"while reads into $_ and counts", "while (<STDIN>) { print \"$.:$_\"; }\n", "1:a\n2:b\n", "", 0, "a\nb\n"},
        {"a last line 0 ends the loop", "while (<STDIN>) { print \"[$_]\"; }\n", "[a\n]", "", 0, "a\n0"},
        {"scalar read and append", "$x = <STDIN>; $x .= <STDIN>; print $x, $.;\n", "a\nb\n2", "", 0, "a\nb\nc\n"},
        {"never opened handle yields undef", "$x = <NOPE>; print defined($x) ? 'd' : 'u', \"\\n\";\n", "u\n"},
    });
}

// Both switches wrap the script in a loop over the input lines; -p also prints $_ after each pass,
// so its script changes $_ and prints nothing itself.
TEST(ScriptSwitches, WrappersOnStandardInput) {
    SCRIPT_OPTIONS n;
    n.n = true;
    run_script_cases({{"-n", "print if $. == 2;\n", "b\n", "", 0, "a\nb\nc\n"}}, n);
    SCRIPT_OPTIONS p;
    p.p = true;
    run_script_cases({{"-p", "$_ = \"<$.>\" . $_;\n", "<1>a\n<2>b\n", "", 0, "a\nb\n"}}, p);
}

// These conditions have forms that can be decided by a direct look at the text or number. The
// results must be the same as from full evaluation, both for lines that match and for lines that
// don't.
TEST(ScriptShortCuts, DecidedWithoutTheCondition) {
    const char *lines = "a\nb\nabc\nd\n";
    SCRIPT_OPTIONS n;
    n.n = true;
    run_script_cases({
        {"literal anywhere", "print if /b/;\n", "b\nabc\n", "", 0, lines},
        {"literal not found", "print unless /b/;\n", "a\nd\n", "", 0, lines},
        {"literal at the start", "print if /^a/;\n", "a\nabc\n", "", 0, lines},
        {"numeric compare against $.", "print if $. == 2 .. $. == 3;\n", "b\nabc\n", "", 0, lines},
        {"string equality", "chop; print \"$_\\n\" if $_ eq 'abc';\n", "abc\n", "", 0, lines},
    }, n);
    // Chains of equality tests on one variable must behave as written even when run as a switch.
    // 1000 and -3.5 lie outside the tested values and 2.9 must not be cut to 2, so all three reach
    // the else branch: "ddd", then b for 2 and c for 3. The while loop tests the character chop
    // removed, and ends once the text is empty.
    run_script_cases({
        {"numeric switch", "foreach $x (@ARGV) {}\nfor ($i = 0; $i < 5; $i++) {\n"
                           "$x = $i == 0 ? 1000 : $i == 1 ? -3.5 : $i == 2 ? 2.9 : $i == 3 ? 2 : 3;\n"
                           "if ($x == 1) { print 'a'; } elsif ($x == 2) { print 'b'; } elsif ($x == 3) { print 'c'; } else { print 'd'; }\n}\nprint \"\\n\";\n",
         "dddbc\n"},
        {"character switch",
         "foreach $s (@ARGV) {}\nfor ($i = 0; $i < 4; $i++) { $s = substr('xbca', $i, 1);\n"
         "if ($s eq 'a') { print 1; } elsif ($s eq 'b') { print 2; } elsif ($s eq 'c') { print 3; } else { print 0; } }\nprint \"\\n\";\n",
         "0231\n"},
        {"chop as a condition", "$s = 'ab'; while (chop($s)) { print \"[$s]\"; } print \"\\n\";\n", "[a][]\n"},
    });
}

TEST(ScriptSwitches, ChopAndWarnings) {
    SCRIPT_OPTIONS nl;
    // With -l the newline is chopped on input and added again after each print, so the bracket
    // closes right behind the letter.
    nl.n = nl.l = true;
    run_script_cases({{"-n -l", "print \"[$_]\";\n", "[a]\n[b]\n", "", 0, "a\nb\n"}}, nl);
    SCRIPT_OPTIONS w;
    w.w = true;
    // Warnings go to standard error and the script carries on with the usual result: 'x' counts as
    // 0 and equals 0, and 'two' repeats nothing.
    run_script_cases({
        {"== on a string", "$a = 'x'; $b = 0; print $a == $b, \"\\n\";\n", "1\n",
         "Possible use of == on string value at t.vk line 1.\n"},
        {"x with a text count", "$c = 'two'; $r = 'a' x $c; print \"[$r]\\n\";\n", "[]\n",
         "Right operand of x is not numeric at t.vk line 1.\n"},
        {"print to a handle never opened", "print NOPE 'x'; print \"ok\\n\";\n", "ok\n",
         "Filehandle never opened at t.vk line 1.\n"},
        {"read on a closed handle", "$x = <NOPE>; print \"ok\\n\";\n", "ok\n",
         "Read on closed filehandle <NOPE> at t.vk line 1.\n"},
    }, w);
}

// The loop keeps its index while the array shrinks. The first pass shifts 'one' away and leaves
// two and three; index 1 is then 'three', and that pass shifts 'two'. One element is left, so
// index 2 ends the loop. The new strings made before each print would show up in $x if the removed
// element's memory had already been reused.
TEST(ScriptAliases, ShiftingTheArrayUnderAForeachAlias) {
    // The element taken away stays the loop variable's value until the pass ends.
    run_script_cases({
        {"shift under the alias",
         "push(@a, 'one'); push(@a, 'two'); push(@a, 'three'); foreach $x (@a) { $y = shift(@a); $z = 'other' . $y; print \"$x \"; } print \"|@a\\n\";\n",
         "one three |three\n"},
        {"pop under the alias", "push(@a, 'p'); foreach $x (@a) { pop(@a); $t = 'q' x 3; print \"[$x]\"; } print \"\\n\";\n", "[p]\n"},
    });
}

TEST(ScriptRandom, GeneratorOfTheRunTime) {
    // The sequence is fixed, so exact numbers can be expected. srand(1) brings back the first
    // number of the run, which shows that a script starts as if seeded with 1. In the last case
    // $bad stays undefined unless a draw falls outside 0 up to 3, and adding 0 makes it print as
    // 0.
    run_script_cases({
        {"seed 1 at start", "print int(rand(32768)), ' ', int(rand(32768)), \"\\n\";\n", "16838 5758\n"},
        {"srand restarts", "$a = rand(10); srand(1); $b = rand(10); print $a == $b ? 'same' : 'diff', \"\\n\";\n", "same\n"},
        {"below the limit", "for ($i = 0; $i < 200; $i++) { $r = rand(3); $bad++ if $r < 0 || $r >= 3; } print $bad + 0, \"\\n\";\n", "0\n"},
    });
}

TEST(ScriptLoops, FramesBeyondTheFirstHundredAndTwentyEight) {
    // 140 nested blocks: the loop stack grows while outer frames hold jump points.
    SCRIPT_RUN r = run_in_child([] {
        // The innermost block runs three times through redo, and last then leaves that block
        // alone. $m is not set, so the expected line is "3 " with nothing after the blank.
        CMD *c = exec_test_compile("{ $n++; redo if $n < 3; last; print 'not here'; }\nprint \"$n $m\\n\";\n");
        CMD *after = c->next;
        // The print statement is cut off while the wrappers are built; left attached, it would run
        // inside the innermost wrapper. It is linked again behind the outermost block once the
        // loop is done.
        c->next = nullptr;
        for (int k = 0; k < 140; k++) {
            // Each wrapper starts as a copy of the block it will hold, which carries over the
            // fields not set below. It then becomes a plain block without a condition, is its own
            // head, and has the previous block as its body.
            CMD *b = static_cast<CMD *>(calloc(1, sizeof(CMD)));
            *b = *c;
            b->type = CT_BLOCK;
            b->flags = 0;
            b->cond = nullptr;
            b->next = nullptr;
            b->head = b;
            b->u1.chain = c;
            b->u2.chain = nullptr;
            c = b;
        }
        c->next = after;
        // Ends the process, as run_in_child requires of the function it is given.
        exec_test_run_main(c);
    });
    // The child's error text is added to a failure, since a crash there would otherwise show just
    // as wrong output.
    EXPECT_EQ(r.out, "3 \n") << r.err;
    EXPECT_EQ(r.status, 0);
}

// A loop jump may cross subroutine calls: next in skip acts on the caller's loop, and last OUT
// leaves from two calls deep with $i still 2. An eval stops it instead: last inside an eval block
// ends that eval, and the for loop around it still prints 012.
TEST(ScriptJumps, AcrossSubroutinesAndEvals) {
    // Returning a list gives its last element in scalar context and all elements in list context.
    // A subroutine that ends in a loop left by last returns the value of the statement before it,
    // here 'v1'. Fatal errors inside eval, an unsupported function included, leave their message
    // in $@ and the script goes on.
    run_script_cases({
        {"return in scalar and list context",
         "sub three { return (1, 2, 3); } $x = &three; print $x, ' ', &three, \"\\n\";\n", "3 123\n"},
        {"wantarray", "sub w { wantarray ? 'list' : 'scalar'; } $s = &w; print &w, ' ', $s, \"\\n\";\n", "list scalar\n"},
        {"last gives the loop the previous value", "sub f { $i = 0; while (1) { $i++; 'v' . $i; last; } } $r = &f; print \"[$r]\\n\";\n",
         "[v1]\n"},
        {"next out of a subroutine", "sub skip { next; } for ($i = 0; $i < 3; $i++) { &skip if $i == 1; print $i; } print \"\\n\";\n",
         "02\n"},
        {"last out of nested calls",
         "sub inner { last OUT if $_[0] == 2; $_[0]; } sub outer { &inner($_[0]); }\nOUT: for ($i = 0; $i < 5; $i++) { print &outer($i); } print \"|$i\\n\";\n",
         "01|2\n"},
        {"recursion", "sub down { return 0 if $_[0] == 0; print $_[0]; &down($_[0] - 1); } &down(3); print \"\\n\";\n", "321\n"},
        {"die inside eval", "$r = eval { die \"bad\\n\"; 1; }; print defined($r) ? 'def' : 'undef', \" [$@]\";\nprint \"after\\n\";\n",
         "undef [bad\n]after\n"},
        {"last out of an eval block", "for ($i = 0; $i < 3; $i++) { eval { last; }; print $i; } print \"\\n\";\n", "012\n"},
        {"next out of an eval into its loop",
         "for ($i = 0; $i < 3; $i++) { eval { for ($j = 0; $j < 2; $j++) { next; } }; print $i; } print \"\\n\";\n", "012\n"},
        {"eval of a text", "$x = eval '1 + 2 * 3'; print \"$x\\n\"; eval 'die \"inner\\n\"'; print $@;\n", "7\ninner\n"},
        {"unsupported function in eval", "eval { fork; }; print $@; print \"on\\n\";\n",
         "Unsupported function fork at t.vk line 1.\non\n"},
    });
}
