// Whole scripts through the tokenizer, the parser and the grammar actions:
// a corpus that uses every grammar rule must compile without errors, and a
// few programs are checked for the tree the actions leave in the main root.
#include <gtest/gtest.h>

#include <string>

#include "compiler/parse/parse.h"
#include "lex_harness.h"
#include "tree_dump.h"

namespace {

// Feeds script texts through the parser and looks at what comes back: the return value, the error
// count, the text on standard error and the root of the main tree. Two helpers do the compiling
// and copy those results into one struct, one of them resetting the tokenizer first. The tests
// then compare dumps of the tree, short-cut kinds or messages. The scripts are compiled but not
// run, so the checks concern the shape of trees and not the values they would give.
struct COMPILED {
    int16_t result;
    uint16_t errors;
    std::string err;
    CMD *root;
};

// Compiles text with the switches as they are.
COMPILED compile_as_is(const std::string &text) {
    lex_test_start_stream(text);
    // Cleared first so that a parse that stores no tree shows up as a null root and not as the
    // tree of the previous text.
    cmd_main_root = nullptr;
    testing::internal::CaptureStderr();
    COMPILED c;
    c.result = parse_script();
    // The capture is ended before any assertion runs, so gtest's own failure messages cannot end
    // up in err.
    c.err = testing::internal::GetCapturedStderr();
    c.errors = parse_error_count;
    c.root = cmd_main_root;
    lex_test_end_stream();
    return c;
}

// Kept apart from compile_as_is so that a test can set a switch between the reset and the parse,
// as WarningsUnderW does with opt_warn.
COMPILED compile(const std::string &text) {
    lex_test_reset();
    return compile_as_is(text);
}

TEST(Compile, CorpusOfEveryRule) {
    const char *corpus[] = {
        // statements, labels, blocks, if / unless / elsif / else
        "$a = 1;\n;\nFOO: ;\nBAR: $a++;\n",
        "if ($a) { $b = 1; } elsif ($c) { $b = 2; } else { $b = 3; }\n",
        "unless ($a) { print; }\nif ($a) { 1; } continue { 2; }\n",
        "if { $a } { 1; }\nunless { $a } { 2; } else { 3; }\n",
        "print if $a;\nprint unless $a;\n$i++ while $i < 10;\n$i-- until $i == 0;\n",
        // loops
        "while ($a) { last; } continue { $b++; }\nuntil ($a) { next; }\n",
        "while () { last; }\nwhile { $a } { last; }\nuntil { $a } { redo; }\n",
        "L: for $i (@list) { next L if $i; }\nfor $i (1, 2, 3) { print $i; }\n",
        "for (@list) { print; }\nfor (1..3) { print; }\n",
        "for ($i = 0; $i < 3; $i++) { print $i; }\nfor (;;) { last; }\n",
        "{ $a = 1; }\nOUTER: { last OUTER; }\n",
        // an elsif part after a loop lands in its continue part
        "while ($a) { } elsif ($b) { 1; }\nfor $i (@l) { } elsif ($b) { 2; }\nwhile ($a) { 3; } elsif ($b) { 4; }\n",
        // declarations
        "sub f { return $_[0] + 1; }\nsub g { local($x, $y) = @_; $x; }\n",
        "package Foo;\n$x = 1;\npackage main;\n",
        "format STDOUT =\n@<<< @>>>\n$a, $b\n.\nformat stdout =\ntext\n.\nformat =\n@|||\n$c\n.\n",
        // assignments and binary operators
        "$a **= 2; $a *= 3; $a .= 'x'; $a += 1; $a <<= 1; $a >>= 1; $a &= 7; $a ^= 5; $a |= 8;\n",
        "$x = $a ** 2 * 3 / 4 % 5 + 6 - 7 . 'z' x 2 << 1 >> 1;\n",
        "$x = $a < $b; $x = $a == $b; $x = $a & $b | $c ^ $d;\n",
        "$x = $a && $b || $c; $x = $a ? $b : $c; @r = (1 .. 5);\n",
        "$x = $s =~ /ab/; $x = $s !~ /cd/; $s =~ s/a/b/g; $s =~ tr/a-z/A-Z/;\n",
        "$x = -$a; $x = +$a; $x = !$a; $x = ~$a; $x = ++$a; $x = --$a; $x = $a--;\n",
        "@l = (1, 2) x 3; ($a, $b) = ($b, $a); @e = ();\n",
        // terms
        "$x = -e 'file'; $x = -f STDIN; $x = -t; $x = -e;\n",
        "do 'file.vk'; $x = do { 1; }; do f(1); do f(); &f(1); &f(); &f;\n",
        "do $code(1); &$code(1); do $code(); &$code(); &$code;\n",
        "$x = $a[1]; $x = $h{'k'}; $x = $h{1, 2}; $x = *name; $x = $#a;\n",
        "@s = (1, 2, 3)[1]; @s = ()[0]; @s = @a[1, 2]; @s = @h{'a', 'b'};\n",
        "delete $h{'a'}; delete($h{'b'}); $x = %h;\n",
        "last; next; redo; last FOO; $x = time; $x = length; $x = length $s; $x = length { 1 };\n",
        "select; select FH; select(FH); $x = select($r, $w, $e, 1);\n",
        "open FH; open(FH); open(FH, '<x'); open(FH, $name);\n",
        "close FH; close(FH); close $fh; close(); close;\n",
        "print(STDERR 'x'); binmode(FH); eof(FH); seek(FH, 0, 0);\n",
        "$x = getc(FH); read(FH, $buf, 10); read(FH, $buf, 10, 2);\n",
        "push(@a, 1, 2); unshift(@a, 0); $x = pop @a; $x = pop(@a); $x = shift @a; $x = shift(@a); $x = shift;\n",
        "@f = split; @f = split(/,/); @f = split(/,/, $s); @f = split(/,/, $s, 3);\n",
        "$x = join(',', @a); $x = sprintf('%d', 1); $x = sprintf('%s', 'a', );\n",
        "chop; chop($x); $x = defined $y; undef $z; $x = defined &f;\n",
        "$x = wait; $x = time(); $x = ord(); $x = ord('a'); $x = index($s, 'a'); $x = index($s, 'a', 1);\n",
        "$x = substr($s, 1, 2); $x = atan2(1, 2); $x = vec($v, 1, 2);\n",
        "@k = keys(%h); @k = keys %h; @v = values %h; dbmopen(%h, 'db', 0666);\n",
        "print; print 'a', 'b'; print FH; print FH 'x'; print $fh 'x'; print { $fh } 'x';\n",
        "@s = sort @a; @s = sort { $a <=> $b } @a; @s = reverse @a;\n",
        "$x = bareword; print FOO;\n",
        "$x = $y = 1; local($a); $x = (1, 2, 3);\n",
        "socketpair(A, B, 1, 2, 3); pipe(R, W); $x = eof();\n",
        "$x = eval '1'; $x = eval { 1; }; $x = eval $code; $x = require 'f.vk';\n",
    };
    // Each entry is compiled on its own, so a failure prints the one text that caused it. Both the
    // parser's result and the error count are checked, because a constructor can count an error
    // while the parse goes on.
    for (const char *text : corpus) {
        COMPILED c = compile(text);
        EXPECT_EQ(c.result, 0) << text << c.err;
        EXPECT_EQ(c.errors, 0) << text << c.err;
        testing::internal::CaptureStderr();
        cmd_release_chain(c.root);   // every node kind of a real tree, once
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << text;
    }
}

// A loop over a literal list becomes two statements: an assignment of the list to a generated
// array, and then a loop over that array.
TEST(Compile, ForeachOverAListGetsAGeneratedArray) {
    COMPILED c = compile("\n\nfor $i (1, 2, 3) {\n print $i;\n}\n");
    ASSERT_EQ(c.errors, 0) << c.err;
    CMD *assign = c.root;
    ASSERT_EQ(assign->type, CT_EXPR_CMD);
    CMD *loop = assign->next;
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->type, CT_WHILE);
    EXPECT_EQ(cmd_kind(loop), SC_FOREACH_ARRAY);
    EXPECT_EQ(assign->line, 3);
    EXPECT_EQ(loop->line, 3);
    std::string shape = dump(assign->cond);
    // rfind with position 0 tests for a prefix. The rest of the generated name is left out of the
    // comparison.
    EXPECT_EQ(shape.rfind("ASSIGN(L:LARRAY(STAB _GEN_", 0), 0u) << shape;
}

TEST(Compile, StatementShapes) {
    struct CASE {
        const char *text;
        const char *first;   // dump of the first statement's expression
    };
    const CASE cases[] = {
        {"$x = 2 + 3;\n", "ASSIGN(LVAL x, \"5\")"},
        {"$x = <STDIN>;\n", "ASSIGN(LVAL x, READ STDIN)"},
        {"@a = split(/,/, $s);\n", "SPLIT(STAB s, SPAT~, -)"},
        {"local($a, $b) = @_;\n", "ASSIGN(L:LIST(LVAL a@, LVAL b@)@, ARRAY(STAB _~)@)"},
        {"print FOO;\n", "PRINT(WORD FOO, STAB _@)"},
        {"$s x 2;\n1;\n", "REPEAT(STAB s, \"2\")"},
        {"(1, 2) x $n;\n1;\n", "REPEAT(LIST(\"1\"@, \"2\"@)@, STAB n)"},
        {"$x .= <FH>;\n", "RCAT(LVAL x, READ FH)"},
        {"$h{1, 2} = 3;\n", "ASSIGN(L:LHELEM(STAB h~, JOIN(STAB ;, LIST(\"1\"@, \"2\"@)@)), \"3\")"},
    };
    for (const CASE &c : cases) {
        COMPILED r = compile(c.text);
        ASSERT_EQ(r.errors, 0) << c.text << r.err;
        ASSERT_NE(r.root, nullptr);
        // Optimising a block can move a statement's expression from u2.expr to cond, so whichever
        // of the two is set holds the expression to dump.
        EXPECT_EQ(dump(r.root->cond ? r.root->cond : r.root->u2.expr), c.first) << c.text;
    }
    COMPILED r = compile("local($a, $b) = @_;\n");
    // The dump does not tell local apart: its L: prefix marks an lvalue slot and also appears for
    // plain list assignments. The flag has to be checked separately.
    EXPECT_TRUE(r.root->cond->flags & EF_LOCAL);
    r = compile("while (<STDIN>) { print; }\n");
    ASSERT_EQ(r.errors, 0) << r.err;
    EXPECT_EQ(cmd_kind(r.root), SC_READ_LINE);
    r = compile("while () { last; }\n");
    // An empty condition counts as constantly true, so the loop ends through its own last.
    EXPECT_EQ(cmd_kind(r.root), SC_CONST_TRUE);
    r = compile("sub f { 1; }\n");
    // The subroutine is attached to its symbol while the text is parsed; nothing has to run first.
    EXPECT_NE(stab_slots(sym_lookup("f", 1))->subroutine, nullptr);
}

TEST(Compile, WarningsUnderW) {
    struct CASE {
        const char *text;
        const char *warning;   // nullptr: none
    };
    const CASE cases[] = {
        {"$x = foo;\n", "\"foo\" may clash with future reserved word"},
        {"print foo;\n", nullptr},
        {"$x = 'a' x 'b';\n", "Right operand of x is not numeric"},
        {"$x = 'a' == 1;\n", "Possible use of == on string value"},
        {"if ($x == 'abc') { 1; }\n", "Possible use of == on string value"},
        {"$x = 2 == 1;\n", nullptr},
    };
    for (const CASE &c : cases) {
        lex_test_reset();
        // Set after the reset and cleared right after the parse, so that only this text is
        // compiled with warnings on.
        opt_warn = 1;
        COMPILED r = compile_as_is(c.text);
        opt_warn = 0;
        EXPECT_EQ(r.errors, 0) << c.text << r.err;
        // A row with a warning needs that text somewhere in the output, while a row with nullptr
        // demands no output at all. In both cases the error count stays zero, since a warning is
        // not an error.
        if (c.warning) EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.text << r.err;
        else EXPECT_EQ(r.err, "") << c.text;
    }
}

TEST(Compile, ConstructorErrorsAreCounted) {
    // The modulus gives one error and the literals 1 and 2 on the left give two more, 1 + 2 = 3.
    // The second statement is reached at all because a constructor error does not stop the parse.
    COMPILED c = compile("$x = 5 % 0;\n(1, 2) = (3, 4);\n");
    EXPECT_EQ(c.errors, 3) << c.err;   // each literal of the list is one
    EXPECT_NE(c.err.find("Illegal modulus of constant zero"), std::string::npos) << c.err;
    EXPECT_NE(c.err.find("Illegal item (LITERAL) as lvalue"), std::string::npos) << c.err;
}

}  // namespace
