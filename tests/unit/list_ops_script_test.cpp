// Scripts run end to end over list assignment, the scalar operators on
// whole aggregates (defined, undef, vec, chop, string bit operators), the
// list operators and sort. Each case is a small script with its expected
// output; the sanitizer build runs them too, so a double free or a read of
// a released value in these operators fails here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/exec_harness.h"


// The count comes from the right side, not from the targets: three values into ($a, $b) give 3.
// The swaps and @a = (0, @a, 4) read the same elements they overwrite, so the values have to be
// taken before the old ones are dropped.
TEST(ListAssign, ScalarsArraysAndHashes) {
    // In the repeated-key case the list keeps all four right-hand positions, but both value
    // positions show what the hash ended up with: ('x', 1, 'x', 2) comes back as x 2 x 2, so $l[1]
    // is 2 and not 1.
    run_script_cases({
        {"scalar context counts the right side",
         "$n = (($a, $b) = (1, 2, 3)); ($x, $y, $z) = (1); print $n, ' ', defined($z) ? 'd' : 'u', \"\\n\";\n",
         "3 u\n"},
        {"swap through shared variables", "$a = 1; $b = 2; ($a, $b) = ($b, $a); print \"$a $b\\n\";\n", "2 1\n"},
        {"constant-index element swap",
         "@a = (1, 2); ($a[0], $a[1]) = ($a[1], $a[0]); print \"@a\\n\";\n", "2 1\n"},
        {"an array takes the rest, a later scalar gets undef",
         "($f, @r, $g) = (1, 2, 3); print \"$f|@r|\", defined($g) ? 'd' : 'u', \"\\n\";\n", "1|2 3|u\n"},
        {"an array assigned from itself",
         "@a = (1, 2, 3); @a = (0, @a, 4); print \"@a\\n\"; @a = @a[1, 2]; print \"@a\\n\";\n",
         "0 1 2 3 4\n1 2\n"},
        {"shrinking an array drops the old elements",
         "@a = (1, 2, 3); @a = (9); print scalar(@a), \" @a\\n\"; $#a = 2; print defined($a[2]) ? 'd' : 'u', \"\\n\";\n",
         "1 9\nu\n"},
        {"a hash: odd value ignored, later key wins",
         "%h = ('a', 1, 'b', 2, 'a', 3, 'c');\n"
         "foreach $k (sort keys %h) { print \"$k=$h{$k};\"; } print \"\\n\";\n",
         "a=3;b=2;\n"},
        {"hash in list context with a repeated key",
         "@l = (%h = ('x', 1, 'x', 2)); print scalar(@l), \" $l[0] $l[1] $l[3]\\n\";\n", "4 x 2 2\n"},
    });
}

// The result is as long as the longer of the two sides. Three values into two targets give all
// three; one value into three targets gives three entries, the last two undefined.
TEST(ListAssign, ListContextYieldsValuesByPosition) {
    run_script_cases({
        {"surplus values follow the targets",
         "@r = (($a, $b) = (5, 6, 7)); print \"@r\\n\";\n", "5 6 7\n"},
        {"a shortage yields the targets too",
         "@r = (($a, $b, $c) = (1)); print scalar(@r), ' ', $r[0], defined($r[2]) ? 'd' : 'u', \"\\n\";\n",
         "3 1u\n"},
        {"arrays and hashes in the list",
         "@r = (($x, @a) = (1, 2, 3)); print \"@r|@a\\n\"; @r = (%h = ('k', 'v')); print \"@r\\n\";\n",
         "1 2 3|2 3\nk v\n"},
    });
}

// Each hash printed with join holds one key at a time, so the expected text does not depend on
// hash order. The final print stands outside the blocks and shows that leaving them brought back
// the old scalar, array and hash.
TEST(ListAssign, LocalLists) {
    // A local without values must hide the old contents as well as save them: u00 is an undefined
    // $x, then zero elements and zero keys.
    run_script_cases({
        {"local with values, restored after the block",
         "$x = 1; @a = (1, 2); %h = ('k', 'v');\n"
         "{ local($x, @a) = (5, 6, 7); print \"$x|@a\\n\"; }\n"
         "{ local(%h) = ('n', 1); print join(',', %h), \"\\n\"; }\n"
         "print \"$x|@a|\", join(',', %h), \"\\n\";\n",
         "5|6 7\nn,1\n1|1 2|k,v\n"},
        {"local alone gives undef and empty aggregates",
         "$x = 1; @a = (1); %h = ('k', 1);\n"
         "{ local($x, @a, %h); print defined($x) ? 'd' : 'u', scalar(@a), scalar(keys %h), \"\\n\"; }\n"
         "print \"$x @a $h{'k'}\\n\";\n",
         "u00\n1 1 1\n"},
    });
}

// The %ENV cases look at the hash as the script reads it; list_assign_test.cpp checks the process
// environment behind it. After the local block $ENV{'ZZ'} has to read y again, not the n of the
// block.
TEST(ListAssign, EnvironmentAndIds) {
    // The ids of one list are handled as a pair. Equal ids (0, 0) go through, while (5, 0) and (0,
    // 3) differ and end the script with status 255 and a message naming the paired call, setreuid
    // or setregid. The fields after the script are standard output, standard error and exit
    // status.
    run_script_cases({
        {"assigning %ENV replaces the environment",
         "%ENV = ('FOO', 'bar'); print $ENV{'FOO'}, '|', defined($ENV{'HOME'}) ? 'home' : '', \"|\\n\";\n"
         "$ENV{'FOO'} = 'baz'; print $ENV{'FOO'}, \"\\n\";\n",
         "bar||\nbaz\n"},
        {"local %ENV leaves the environment",
         "$ENV{'ZZ'} = 'y'; { local(%ENV) = ('ZZ', 'n'); } print $ENV{'ZZ'}, \"\\n\";\n", "y\n"},
        {"ids set together", "($<, $>) = (0, 0); print \"$< $>\\n\";\n", "0 0\n"},
        {"real and effective ids apart", "($<, $>) = (5, 0); print \"no\\n\";\n", "",
         "No setreuid available at t.vk line 1.\n", 255},
        {"group ids apart", "($(, $)) = (0, 3);\n", "", "No setregid available at t.vk line 1.\n", 255},
    });
}

// Elements of @_ stand for the caller's variables, but assigning the whole array puts new elements
// in their place: $a stays 1 after @_ = (7, 8, 9).
TEST(ListAssign, ArgumentArray) {
    // In the last case &f(2, 3) gets an @_ of its own, while &f without a list works on the
    // caller's @_. The (1) stored by that second call is therefore still there for the final
    // print, which gives 1|. The undef cases call twice to show that the array can be filled again
    // afterwards.
    run_script_cases({
        {"assigning @_ leaves the caller's variables",
         "sub f { @_ = (7, 8, 9); print \"@_\\n\"; } $a = 1; &f($a, 2); print \"$a\\n\";\n", "7 8 9\n1\n"},
        {"shift through a list assignment", "sub h { ($x, @_) = @_; print \"$x|@_\\n\"; } &h(1, 2, 3);\n",
         "1|2 3\n"},
        {"@_ grows from itself", "sub k { @_ = (@_, 4); print \"@_\\n\"; } &k(1, 2); &k(5);\n", "1 2 4\n5 4\n"},
        {"undef @_ inside a call",
         "sub g { undef @_; print defined(@_) ? 'd' : 'u', scalar(@_), \"\\n\"; @_ = (3); print \"@_\\n\"; }\n"
         "$v = 1; &g($v, 2); &g(1); print \"$v\\n\";\n",
         "u0\n3\nu0\n3\n1\n"},
        {"@_ assigned, then undefined, then the call ends",
         "sub f { @_ = (7, 8); undef @_; @_ = (1); print \"@_\\n\"; } &f(2, 3); &f; print \"@_|\\n\";\n", "1\n1\n1|\n"},
    });
}

// An aggregate counts as defined once it has held an element and as undefined again after undef.
// For the array the digits are 0 before, 1 after the store, 0 after undef, then a size of 0.
TEST(ScalarOps, DefinedAndUndefOfAggregates) {
    // A subroutine that undefines itself has to finish its current call: "in" is still printed
    // after undef &f, so the body must outlive the statement that drops it. Only the test after
    // the call sees it gone.
    run_script_cases({
        {"arrays",
         "print defined(@a) ? 1 : 0; $a[0] = 1; print defined(@a) ? 1 : 0; undef @a; print defined(@a) ? 1 : 0, "
         "scalar(@a), \"\\n\";\n",
         "0100\n"},
        {"hashes",
         "print defined(%h) ? 1 : 0; $h{'a'} = 1; print defined(%h) ? 1 : 0; undef %h; print defined(%h) ? 1 : 0, "
         "\"\\n\";\n",
         "010\n"},
        {"subroutines, by name and through a variable",
         "sub f { 1 } $n = 'g'; sub g { 2 }\n"
         "print defined(&f) ? 1 : 0, defined(&$n) ? 1 : 0, defined(&nosuch) ? 1 : 0; undef &f; undef &$n;\n"
         "print defined(&f) ? 1 : 0, defined(&g) ? 1 : 0, \"\\n\";\n",
         "11000\n"},
        {"undef of a running subroutine", "sub f { undef &f; print \"in\\n\"; 1; } &f; print defined(&f) ? 1 : 0, \"\\n\";\n",
         "in\n0\n"},
        {"undef %ENV empties the environment", "undef %ENV; print defined($ENV{'HOME'}) ? 'y' : 'n', \"\\n\";\n",
         "n\n"},
    });
}

// Fields narrower than a byte count from the low end: 'a' is 0x61, so 4-bit field 1 is 6 and bit 0
// is 1. Wider fields are big-endian: 'ab' is 97*256 + 98 = 24930.
TEST(ScalarOps, Vec) {
    // The bit position wraps at 16 bits. Element 4096 of width 8 starts at bit 32768, which turns
    // negative, so it reads as 0 and a store there leaves the length at 0; element 4095 starts at
    // bit 32760 and still works. Bit 70000 becomes 70000 - 65536 = 4464, in byte 558, so the
    // string grows to 559 bytes.
    run_script_cases({
        {"reads by width",
         "$s = 'abc'; print vec($s, 0, 8), ' ', vec($s, 0, 16), ' ', vec($s, 1, 4), ' ', vec($s, 0, 1), ' ', "
         "vec('ABCD', 0, 32), \"\\n\";\n",
         "97 24930 6 1 1094861636\n"},
        {"reads past the end or with bad operands are 0",
         "$s = 'a'; print vec($s, 1, 8), vec($s, 8, 1), vec($s, -1, 8), vec($s, 0, 0), vec($s, 0, 12), \"\\n\";\n",
         "00000\n"},
        {"assignment lengthens with zero bytes",
         "$v = ''; vec($v, 0, 8) = 65; vec($v, 2, 8) = 66; print length($v), ' ', unpack('H*', $v), \"\\n\";\n",
         "3 410042\n"},
        {"sub-byte fields", "$v = \"\\0\"; vec($v, 3, 4) = 15; vec($v, 1, 2) = 3; vec($v, 0, 1) = 1; print unpack('H*', $v), \"\\n\";\n",
         "0df0\n"},
        {"wide fields, big-endian",
         "$v = ''; vec($v, 0, 16) = 16706; vec($v, 1, 16) = 17220; vec($v, 1, 32) = 1162233672; print \"$v\\n\";\n",
         "ABCDEFGH\n"},
        {"offset and bit position are 16-bit",
         "$s = 'x' x 5000; print vec($s, 4096, 8), vec($s, 4095, 8), ' '; $v = ''; vec($v, 4096, 8) = 1;\n"
         "print length($v), ' '; vec($v, 70000, 1) = 1; print length($v), \"\\n\";\n",
         "0120 0 559\n"},
        {"the number is refreshed after a store", "$v = '1'; $n = $v + 0; vec($v, 0, 8) = 50; print $v + 0, \"\\n\";\n",
         "2\n"},
    });
}

// chop of an array shortens each element and returns what the last one lost. With '' last there is
// nothing to remove, so $r is empty although 'ab' and 'cd' lost a character.
TEST(ScalarOps, ChopAndBitStrings) {
    // And stops at the shorter operand, while or and xor carry the rest of the longer one over:
    // 'AB' & 'a' is A, but 'AB' ^ 'a' is a space followed by the untouched B. In the assigning
    // forms the target is also an operand, so |= with four spaces has to read 'ab' while
    // lengthening it to four bytes.
    run_script_cases({
        {"chop forms",
         "$x = 'abc'; $r = chop($x); print \"$x $r\\n\"; @a = ('ab', 'cd', ''); $r = chop(@a); print join(',', @a), \" [$r]\\n\";\n"
         "%h = ('k', 'xy'); chop(%h); print $h{'k'}, \"\\n\"; $e = ''; $r = chop($e); print \"[$r]\\n\";\n",
         "ab c\na,c, []\nx\n[]\n"},
        {"chop of an empty array keeps the result", "@e = (); $r = chop(@e); print defined($r) ? 'd' : 'u', \"\\n\";\n",
         "u\n"},
        {"string and, xor, or",
         "vec($q, 0, 1) = 0; $a = 'AB'; $b = 'a';\n"
         "print $a & $b, '|', unpack('H*', $a ^ $a), '|', $a ^ $b, '|', $b | 'AB', \"|\\n\";\n",
         "A|0000| B|aB|\n"},
        {"assigning forms where the result is an operand",
         "vec($q, 0, 1) = 0; $s = 'AB'; $s ^= '  '; print \"$s\\n\"; $s |= '    '; print \"[$s]\\n\"; $s &= 'a'; print \"[$s]\\n\";\n",
         "ab\n[ab  ]\n[a]\n"},
        {"syscall", "syscall(1);\n", "", "syscall() unimplemented at t.vk line 1.\n", 255},
    });
}

// A slice gives one entry for each index asked for, and those out of range are undefined: @a[2, 0,
// 7] has three entries. Assigning to a hash slice creates its keys, but reading one must not, so
// the last case still counts one key.
TEST(ListOps, PushUnshiftAndSlices) {
    // With $[ at 1 the indexes 1 and 3 pick a and c, the first and third values. The script sets
    // the base back to 0 before its later slices, which count from 0.
    run_script_cases({
        {"push copies", "$x = 1; push(@a, $x, 2, 3); $x = 9; print scalar(@a), \" @a\\n\";\n", "3 1 2 3\n"},
        {"unshift keeps the order", "@a = (3); unshift(@a, 1, 2); $n = unshift(@a, 0); print \"$n @a\\n\";\n",
         "4 0 1 2 3\n"},
        {"list slices and the array base",
         "@l = ('a', 'b', 'c')[1, 0]; print \"@l\\n\"; $[ = 1; @l = ('a', 'b', 'c')[1, 3]; print \"@l\\n\"; $[ = 0;\n"
         "$x = ('a', 'b', 'c')[1]; @o = ('a', 'b')[5, 0]; print $x, scalar(@o), defined($o[0]) ? 'd' : 'u', \"\\n\";\n",
         "b a\na c\nb2u\n"},
        {"array and hash slices",
         "@a = (1, 2, 3); @b = @a[2, 0, 7]; print scalar(@b), \" $b[0]$b[1]\\n\"; %h = ('a', 1, 'b', 2);\n"
         "@v = @h{'b', 'a'}; print \"@v\\n\"; @h{'x', 'y'} = (8, 9); print join(',', sort keys %h), \"\\n\";\n"
         "@a[0, 1] = @a[1, 0]; print \"@a\\n\";\n",
         "3 31\n2 1\na,b,x,y\n2 1 3\n"},
        {"reading a hash slice creates no keys",
         "%h = ('a', 1); @v = @h{'a', 'n'}; print scalar(@v), ' ', scalar(keys %h), \"\\n\";\n", "2 1\n"},
    });
}

// In scalar context splice gives the last element removed, here 3 out of (2, 3), or undef when it
// removed none. An offset past the end appends, leaving no gap, and -1 counts back to the last
// element.
TEST(ListOps, Splice) {
    // Replacements taken from the array being changed must be read before anything moves or is
    // released. splice(@a, 1, 2, @a) on 1..5 keeps 1, puts in the old five values and then 4 5. In
    // the third script both replacements, $a[3] and $a[0], are themselves among the removed
    // elements. The shrinking cases leave first the shorter part in front of the gap, then the
    // shorter part behind it.
    run_script_cases({
        {"remove", "@a = (1..5); @r = splice(@a, 1, 2); print \"@a|@r\\n\";\n", "1 4 5|2 3\n"},
        {"negative offset, longer replacement", "@a = (1..5); splice(@a, -1, 1, 'x', 'y'); print \"@a\\n\";\n",
         "1 2 3 4 x y\n"},
        {"offset past the end appends", "@a = (1..5); splice(@a, 7, 0, 'z'); print \"@a\\n\";\n", "1 2 3 4 5 z\n"},
        {"without a length takes the rest", "@a = (1..5); @r = splice(@a, 3); print \"@a|@r\\n\";\n", "1 2 3|4 5\n"},
        {"negative length removes nothing", "@a = (1..3); @r = splice(@a, 1, -2, 'n'); print \"@a|@r\\n\";\n",
         "1 n 2 3|\n"},
        {"shrinking near the front and near the back",
         "@a = (1..8); splice(@a, 1, 3, 'a'); print \"@a\\n\"; @a = (1..8); splice(@a, 5, 2); print \"@a\\n\";\n",
         "1 a 5 6 7 8\n1 2 3 4 5 8\n"},
        {"scalar context", "@a = (1..5); $l = splice(@a, 1, 2); $n = splice(@a, 1, 0); print \"$l|@a|\", defined($n) ? 'd' : 'u', \"\\n\";\n",
         "3|1 4 5|u\n"},
        {"replacement from the same array",
         "@a = (1..5); splice(@a, 1, 2, @a); print \"@a\\n\";\n"
         "@a = (1..5); $l = splice(@a, 0, 3, @a[1, 2]); print \"$l|@a\\n\";\n"
         "@a = (1..5); @r = splice(@a, 0, 4, $a[3], $a[0]); print \"@r|@a\\n\";\n",
         "1 1 2 3 4 5 4 5\n3|2 3 4 5\n1 2 3 4|4 1 5\n"},
        {"array base", "$[ = 1; @a = (1..4); splice(@a, 2, 1); print \"@a\\n\";\n", "1 3 4\n"},
        {"growing after removal from the front",
         "@a = (1..6); shift(@a); shift(@a); splice(@a, 1, 0, 'x', 'y', 'z'); print \"@a\\n\";\n",
         "3 x y z 4 5 6\n"},
    });
}

// Inside grep $_ is the element itself, so $_ *= 2 doubles the array in place, and the outer $_
// has to come back afterwards. List repetition copies instead: storing 'w' in $r[0] changes
// neither $r[1] nor $x.
TEST(ListOps, GrepReverseRangesRepeat) {
    // Scalar reverse turns round just the last value: ('ab', 'cd') gives dc. The range 1..40000 is
    // empty like 5..1, which fits a 16-bit end, where 40000 would be -25536. A string range stops
    // at its end value or once the text grows longer than that end, so 'b'..'a' runs through z and
    // gives 25 values.
    run_script_cases({
        {"grep passes values, counts in scalar context",
         "@g = grep($_ > 2, (1, 2, 3, 4)); $n = grep(1, ('a', 'b', 'c', 'd')); print \"@g $n\\n\";\n", "3 4 4\n"},
        {"grep aliases $_ to the elements", "@a = (1, 2, 3); grep($_ *= 2, @a); print \"@a\\n\";\n", "2 4 6\n"},
        {"grep restores $_", "$_ = 'keep'; @g = grep($_ eq 'b', ('a', 'b')); print \"$_ @g\\n\";\n", "keep b\n"},
        {"reverse",
         "@r = reverse(1, 2, 3); print \"@r\\n\"; print scalar(reverse('ab', 'cd')), \"\\n\"; $s = reverse('xyz'); print \"$s\\n\";\n",
         "3 2 1\ndc\nzyx\n"},
        {"numeric ranges",
         "@r = (1..5); print \"@r|\"; @r = (5..1); print scalar(@r), '|'; @r = (1..40000); print scalar(@r), '|';\n"
         "@r = (-2..0); print \"@r\\n\";\n",
         "1 2 3 4 5|0|0|-2 -1 0\n"},
        {"string ranges",
         "print join(',', 'a'..'e'), ' ', join(',', 'aa'..'ad'), ' ', join(',', '09'..'11'), ' ', join(',', 'x'..'ab'), ' ';\n"
         "@r = ('b'..'a'); print scalar(@r), \"\\n\";\n",
         "a,b,c,d,e aa,ab,ac,ad 09,10,11 x,y,z,aa,ab 25\n"},
        {"list repetition",
         "@r = ((1, 2) x 3); print \"@r|\"; @r = ((1, 2) x 0); print scalar(@r); @r = ((1) x -1); print scalar(@r), \"\\n\";\n"
         "$x = 'v'; @r = ($x) x 2; $r[0] = 'w'; print \"@r $x\\n\";\n",
         "1 2 1 2 1 2|00\nw v v\n"},
    });
}

// The last two fields of caller(0) tell whether the call passed a list and whether it wants one:
// &f(1) as a statement shows 1 0, @x = &f shows 0 1. A level beyond the outermost call gives an
// empty list.
TEST(ListOps, CallerTimesAndTimeLists) {
    // Called from g, caller(1) describes the call of f, and @DB'args follows the level asked for:
    // it prints the x given to f, not the 2 and 3 given to g. The gmtime argument is 365 days, a
    // full 1970, plus 1 hour, 1 minute and 1 second. For localtime just the number of fields is
    // checked, since their values depend on the time zone.
    run_script_cases({
        {"caller forms",
         "sub f { @c = caller; print \"@c\\n\"; @c = caller(0); print \"@c\\n\"; $p = caller; print \"$p\\n\"; @c = caller(1); print scalar(@c), \"\\n\"; }\n"
         "&f(1);\n@x = &f;\n",
         "main t.vk 2\nmain t.vk 2 main'f 1 0\nmain\n0\nmain t.vk 3\nmain t.vk 3 main'f 0 1\nmain\n0\n"},
        {"caller through two levels and another package",
         "package P; sub g { @c = caller(1); print \"@c\\n\"; print \"@DB'args\\n\"; }\n"
         "package main; sub f { &P'g(1 + 1, 3); } &f('x');\n",
         "main t.vk 2 main'f 1 0\nx\n"},
        {"caller at the top level", "@c = caller;\n", "", "There is no caller at t.vk line 1.\n", 255},
        {"scalar caller and times leave one value",
         "sub f { @l = (1, scalar(caller), 2); print scalar(@l), \"\\n\"; } &f;\n"
         "@l = (1, scalar(times), 2); @t = times; print scalar(@l), ' ', scalar(@t), \"\\n\";\n",
         "3\n3 0\n"},
        {"gmtime fields", "@t = gmtime(86400 * 365 + 3661); print \"@t\\n\"; @t = localtime(0); print scalar(@t), \"\\n\";\n",
         "1 1 1 1 0 71 5 0 0\n9\n"},
    });
}

// Keys and values are sorted before printing wherever a hash has several, because hash order is
// not fixed. The end of a walk shows once as an empty list, and the next each starts again from
// the first pair.
TEST(ListOps, KeysValuesEach) {
    // scalar(each %h) leaves the value, not the key, and still exactly one entry when the walk is
    // over, so the surrounding list keeps its three entries. A key handed out by each must not
    // depend on the hash: %h = () drops the entry before $k is printed.
    run_script_cases({
        {"keys, values and the whole hash",
         "%h = ('a', 1, 'b', 2); @k = sort keys %h; @v = sort values %h; $n = keys %h; print \"@k @v $n\\n\";\n"
         "%e = (); $n = keys %e; @k = keys %e; print $n, scalar(@k), \"\\n\"; %h = ('', 'e'); @all = %h; print scalar(@all), \"[$all[0]]$all[1]\\n\";\n",
         "a b 1 2 2\n00\n2[]e\n"},
        {"each walks, ends once, starts over",
         "%h = ('a', 1); @v = each %h; print \"[@v]\"; @v = each %h; print \"[@v]\"; @v = each %h; print \"[@v]\\n\";\n",
         "[a 1][][a 1]\n"},
        {"scalar each leaves one value, also at the end",
         "%h = ('a', 1); @l = (0, scalar(each %h), 2); print scalar(@l), \" $l[1]\\n\"; @l = (0, scalar(each %h), 2); print scalar(@l), \"\\n\";\n",
         "3 1\n3\n"},
        {"keys resets a running each",
         "%h = ('a', 1, 'b', 2); ($k1) = each %h; keys %h; ($k2) = each %h; print $k1 eq $k2 ? 'same' : 'other', \"\\n\";\n",
         "same\n"},
        {"the key of each outlives the next statement",
         "%h = ('key', 1); ($k, $v) = each %h; %h = (); print \"$k $v\\n\";\n", "key 1\n"},
        {"delete", "%h = ('a', 1, 'b', 2); $d = delete $h{'a'}; print $d, scalar(keys %h), defined($h{'a'}) ? 'd' : 'u', \"\\n\";\n",
         "11u\n"},
    });
}

// Without a routine numbers compare as text, giving 10 100 9. Undefined values sort as empty text
// and keep their places, while the slots that $#m = 4 added without storing anything are left out
// of the result.
TEST(Sort, OrdersAndComparators) {
    // The comparator's answer is cut to an integer and then to 16 bits: 0.5 and 65536 both become
    // 0, meaning equal, and the short list keeps its order. 40000 becomes negative for every pair,
    // so just the number of elements is checked. In the last case storing into $s[0] leaves @l
    // alone, because assigning to @s made copies.
    run_script_cases({
        {"bytes, shorter first, numbers as text",
         "@s = sort ('b', 'ab', 'a', \"\\xff\", 'B'); print join(',', @s), ' '; @n = sort (10, 9, 100); print \"@n\\n\";\n",
         "B,a,ab,b,\xff 10 100 9\n"},
        {"numeric block and named routines",
         "sub byn { $a <=> $b; } @s = sort { $a <=> $b } (10, 9, 100, 1); print \"@s|\"; @s = sort byn 3, 20, 1; print \"@s|\";\n"
         "$n = 'byn'; @s = sort $n 3, 10, 2; print \"@s\\n\";\n",
         "1 9 10 100|1 3 20|2 3 10\n"},
        {"reverse order", "@s = sort { $b cmp $a } ('a', 'c', 'b'); print \"@s\\n\";\n", "c b a\n"},
        {"only the low 16 bits of the answer count",
         "@l = (3, 1, 2); @s = sort { 0.5 } @l; print \"@s|\"; @s = sort { 65536 } @l; print \"@s|\"; @s = sort { 40000 } (1, 2, 3); print scalar(@s), \"\\n\";\n",
         "3 1 2|3 1 2|3\n"},
        {"undefined values and missing elements",
         "$u = undef; @l = ($u, 'b', '', 'a'); @s = sort @l; print join(',', @s), '|'; @m = (2, 1); $#m = 4; @s = sort @m; print \"@s\\n\";\n",
         ",,a,b|1 2\n"},
        {"scalar context", "$s = sort (2, 1); print defined($s) ? 'd' : 'u', \"\\n\";\n", "u\n"},
        {"$a and $b come back", "$a = 'A'; $b = 'B'; @s = sort { $a <=> $b } (2, 1); print \"$a $b @s\\n\";\n",
         "A B 1 2\n"},
        {"elements are aliased", "@l = (2, 1); @s = sort { $a <=> $b } @l; $s[0] = 9; print \"@l\\n\";\n", "2 1\n"},
    });
}

// A comparator may be left by die or last as well as by returning. On each of these ways out the
// interpreter's state has to be usable again, which the list assignment or second sort that
// follows shows.
TEST(Sort, FailuresAndNesting) {
    // The inner sort uses the same $a and $b as the outer one. They must be back before &inner
    // returns, or the outer $a <=> $b would compare leftovers and 4 5 6 would come out in another
    // order.
    run_script_cases({
        {"undefined named routine", "$n = 'nosuch'; @s = sort $n 3, 1, 2;\n", "",
         "Undefined subroutine \"nosuch\" in sort at t.vk line 1.\n", 255},
        {"die in the comparator inside eval",
         "$a = 'A'; $b = 'B'; eval { @s = sort { die \"x\\n\" } (1, 2, 3); }; print \"$a|$b|$@\";\n"
         "@t = (3, 1, 2); @u = sort { $b <=> $a } @t; print \"@u\\n\";\n",
         "A|B|x\n3 2 1\n"},
        {"a sort inside a comparator",
         "sub inner { @x = sort { $b <=> $a } (1, 3, 2); $x[0]; }\n"
         "@s = sort { &inner; $a <=> $b } (5, 4, 6); print \"@s\\n\";\n",
         "4 5 6\n"},
        {"last out of a comparator leaves the stack usable",
         "for $i (1, 2) { @s = sort { last; } (1, 2, 3); } @x = (1, 2); print \"@x\\n\";\n", "1 2\n"},
    });
}

// Warnings are switched on for this case only. Just $u is undefined in the list finally sorted, so
// exactly one warning line is expected, and the result still has both elements.
TEST(Sort, UndefinedValuesWarn) {
    SCRIPT_OPTIONS o;
    o.w = true;
    run_script_cases({{"each undefined value warns", "@l = (2); $#l = 1; $l[2] = 1; @l = ($u, 'b'); @s = sort @l; print scalar(@s), \"\\n\";\n",
                "2\n", "Use of uninitialized variable at t.vk line 1.\n"}},
              o);
}

// Random lists sorted by random, inconsistent comparators must come back
// as a permutation of what went in; a consistent comparator must order.
TEST(Sort, RandomComparatorsGivePermutations) {
    // The fixed seed makes a failing round repeatable. Modes take turns: random answers, answers
    // that put both of two different values before the other, and a proper numeric order. Lists
    // have 0 to 39 elements drawn from 20 values, so duplicates are common; sorting both sides
    // again before comparing finds a lost or doubled element whatever order the comparator left.
    // Only mode 2 also checks the order.
    SCRIPT_RUN r = run_script(
        "srand(7);\n"
        "for $round (1 .. 60) {\n"
        "  @l = ();\n"
        "  $n = int(rand(40));\n"
        "  for $i (1 .. $n) { push(@l, int(rand(20)) . 'v'); }\n"
        "  $mode = $round % 3;\n"
        "  if ($mode == 0) { @s = sort { int(rand(3)) - 1 } @l; }\n"
        "  elsif ($mode == 1) { @s = sort { $a eq $b ? 1 : -1 } @l; }\n"
        "  else { @s = sort { $a <=> $b } @l; }\n"
        "  $want = join(',', sort @l); $got = join(',', sort @s);\n"
        "  print \"round $round lost values\\n\" if $want ne $got || @s != @l;\n"
        "  if ($mode == 2) { for $i (1 .. $#s) { print \"round $round out of order\\n\" if $s[$i - 1] > $s[$i]; } }\n"
        "}\n"
        "print \"done\\n\";\n");
    // Failing rounds print their number, so a lone "done" means that no round complained and that
    // the script reached its end.
    EXPECT_EQ(r.out, "done\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}
