// The tokenizer, end to end on small texts: token numbers, values and the
// expectation each token leaves. Each text is read as a script stream; the
// expectation starts at "statement start", as the grammar leaves it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/unit/lex_harness.h"
#include "tests/unit/seeded_random.h"
#include "values/array.h"

// Feeds short texts to the tokenizer and compares a dump of the tokens with the expected one. In
// the dump, the number after each slash is the expectation left behind: 0 for an operator, 1 for a
// term, 2 for the start of a statement. That state decides how the next character is read, so a
// wrong number usually shows up as a wrong token later in the same row. Tests that look at
// messages, globals or the save stack reset the lexer themselves and then run a single text. The
// last two tests feed random texts and check only how the run ends.
TEST(Tokenizer, PunctuationAndBraces) {
    // The same character can give different tokens. In "1 & 2" the & follows a term and is the
    // operator '&'/1, but in "| &" it follows an operator and becomes CALL_AMPER. A script stream
    // also gets one ';' of its own before END, which is why "$c;" ends in two.
    const DUMP_CASE cases[] = {
        {"closing brace arrives as ; then }", "if ($x) { print; }\n",
         "IF(1)/1 '('/1 SCALAR($x)/0 ')'/0 '{'/2 LIST_OP(PRINT)/1 ';'/1 ';'/1 '}'/1 ';'/1 END/1"},
        {"a subscript brace is followed by ; too", "$h{a};\n",
         "SCALAR($h)/0 '{'/2 BAREWORD(a)/0 ';'/0 '}'/0 ';'/1 ';'/1 END/1"},
        {"operators after a term", "$a = $b ** 2 % 3 . 'x' <=> 1 << 2 >> 1 != 0 =~ !~ || && | & ^ ~;\n",
         "SCALAR($a)/0 '='/1 SCALAR($b)/0 POWER/1 TERM(LITERAL 2)/0 MULTIPLICATIVE(MODULO)/1 "
         "TERM(LITERAL 3)/0 ADDITIVE(CONCAT)/1 TERM(LITERAL x)/0 EQUALITY(NCMP)/1 TERM(LITERAL 1)/0 "
         "SHIFT_LEFT/1 TERM(LITERAL 2)/0 SHIFT_RIGHT/1 TERM(LITERAL 1)/0 EQUALITY(NE)/1 TERM(LITERAL 0)/0 "
         "BIND/1 BIND_NOT/1 OR/1 AND/1 '|'/1 CALL_AMPER/1 '^'/1 '~'/1 ';'/1 ';'/1 END/1"},
        {"& after a term is the operator", "1 & 2;\n", "TERM(LITERAL 1)/0 '&'/1 TERM(LITERAL 2)/0 ';'/1 ';'/1 END/1"},
        {"relational operators", "1 < 2 <= 3 > 4 >= 5 == 6 lt LT ge;\n",
         "TERM(LITERAL 1)/0 RELATIONAL(LT)/1 TERM(LITERAL 2)/0 RELATIONAL(LE)/1 TERM(LITERAL 3)/0 "
         "RELATIONAL(GT)/1 TERM(LITERAL 4)/0 RELATIONAL(GE)/1 TERM(LITERAL 5)/0 EQUALITY(EQ)/1 "
         "TERM(LITERAL 6)/0 RELATIONAL(SLT)/1 RELATIONAL(SLT)/1 RELATIONAL(SGE)/1 ';'/1 ';'/1 END/1"},
        {"++ and -- leave the expectation", "$a++; ++$a;\n",
         "SCALAR($a)/0 INCREMENT/0 ';'/1 INCREMENT/1 SCALAR($a)/0 ';'/1 ';'/1 END/1"},
        {"ranges", "1..5; 1...5;\n",
         "TERM(LITERAL 1)/0 RANGE(16)/1 TERM(LITERAL 5)/0 ';'/1 TERM(LITERAL 1)/0 RANGE(0)/1 "
         "TERM(LITERAL 5)/0 ';'/1 ';'/1 END/1"},
        {"comment runs to the end of the line", "$a; # $b\n$c;\n",
         "SCALAR($a)/0 ';'/1 SCALAR($c)/0 ';'/1 ';'/1 END/1"},
    };
    lex_test_table(cases);
}

TEST(Tokenizer, VariablesAndLookBack) {
    // After print, the blanks around the minus decide. "$fh -1" has a blank before it only, so $fh
    // is taken as a handle and leaves 1, making the minus unary. "$fh - 1" leaves 0 and subtracts.
    // Outside print, "$a -1" subtracts as well. Control names dump in octal: ^W is 0x57 with bit
    // 0x40 cleared, 0x17, shown as \027.
    const DUMP_CASE cases[] = {
        {"$a -1 subtracts", "$a -1;\n", "SCALAR($a)/0 ADDITIVE(SUBTRACT)/1 TERM(LITERAL 1)/0 ';'/1 ';'/1 END/1"},
        {"print $fh -1: handle and unary minus", "print $fh -1;\n",
         "LIST_OP(PRINT)/1 SCALAR($fh)/1 '-'/1 TERM(LITERAL 1)/0 ';'/1 ';'/1 END/1"},
        {"print $fh - 1 subtracts", "print $fh - 1;\n",
         "LIST_OP(PRINT)/1 SCALAR($fh)/0 ADDITIVE(SUBTRACT)/1 TERM(LITERAL 1)/0 ';'/1 ';'/1 END/1"},
        {"last index, and $# alone", "$#a; $#;\n",
         "LAST_INDEX($#a)/0 ';'/1 SCALAR($#)/0 ';'/1 ';'/1 END/1"},
        {"${name} is $name", "${name};\n", "SCALAR($name)/0 ';'/1 ';'/1 END/1"},
        {"${name[1]} reads as ($name[1])", "${name[1]};\n",
         "'('/1 SCALAR($name)/0 '['/1 TERM(LITERAL 1)/0 ']'/0 ')'/0 ';'/1 ';'/1 END/1"},
        {"@{a} reads as (@a)", "@{a x};\n", "'('/1 ARRAY(@a)/0 MULTIPLICATIVE(REPEAT)/1 ')'/0 ';'/1 ';'/1 END/1"},
        {"control-character name", "$^W;\n", "SCALAR($\\027)/0 ';'/1 ';'/1 END/1"},
        {"trailing apostrophe is not part of the name", "$a'';\n",
         "SCALAR($a)/0 TERM(LITERAL )/0 ';'/1 ';'/1 END/1"},
        {"package-qualified name (bare name shown)", "$P'x;\n", "SCALAR($x)/0 ';'/1 ';'/1 END/1"},
        {"array, hash and glob where a term is expected", "@a; %h; *g; $x % 2; $x * 2;\n",
         "ARRAY(@a)/0 ';'/1 HASH(%h)/0 ';'/1 GLOB_NAME(*g)/0 ';'/1 SCALAR($x)/0 "
         "MULTIPLICATIVE(MODULO)/1 TERM(LITERAL 2)/0 ';'/1 SCALAR($x)/0 MULTIPLICATIVE(MULTIPLY)/1 "
         "TERM(LITERAL 2)/0 ';'/1 ';'/1 END/1"},
    };
    lex_test_table(cases);
}

TEST(Tokenizer, Numbers) {
    // Hex digits are shifted into 32 bits, so 0x123456789 loses its leading 1 and leaves
    // 0x23456789, which is 591751049. A character that cannot continue the number starts the next
    // token, as the 'a' in "07a" does.
    const DUMP_CASE cases[] = {
        {"hex", "0x1f;", "TERM(LITERAL 31)/0 ';'/1 ';'/1 END/1"},
        {"eight hex digits read unsigned", "0xffffffff;", "TERM(LITERAL 4294967295)/0 ';'/1 ';'/1 END/1"},
        {"hex bits shifted out are lost", "0x123456789;", "TERM(LITERAL 591751049)/0 ';'/1 ';'/1 END/1"},
        {"octal", "0777;", "TERM(LITERAL 511)/0 ';'/1 ';'/1 END/1"},
        {"octal ends at a hex letter", "07a;", "TERM(LITERAL 7)/0 BAREWORD(a)/0 ';'/1 ';'/1 END/1"},
        {"underscores", "1_000_000;", "TERM(LITERAL 1000000)/0 ';'/1 ';'/1 END/1"},
        {"0x alone", "0x;", "TERM(LITERAL 0)/0 ';'/1 ';'/1 END/1"},
        {"leading point", ".5;", "TERM(LITERAL 0.5)/0 ';'/1 ';'/1 END/1"},
        {"point then exponent", "1.e5;", "TERM(LITERAL 100000)/0 ';'/1 ';'/1 END/1"},
        {"exponent needs a digit or sign", "1e;", "TERM(LITERAL 1)/0 BAREWORD(e)/0 ';'/1 ';'/1 END/1"},
        {"signed exponent", "25e-1;", "TERM(LITERAL 2.5)/0 ';'/1 ';'/1 END/1"},
    };
    lex_test_table(cases);
}

TEST(Tokenizer, IllegalOctalDigitIsCountedAndTaken) {
    lex_test_reset();
    testing::internal::CaptureStderr();
    // The 9 is reported but still added in as a digit: 1 * 8 + 9 = 17.
    EXPECT_EQ(lex_test_run("019;\n").tokens, "TERM(LITERAL 17)/0 ';'/1 ';'/1 END/1");
    std::string err = testing::internal::GetCapturedStderr();
    // The scan position is stored only when a token is returned, so a
    // scanner's error quotes the parser's look-ahead (none: -2).
    EXPECT_EQ(err, "Illegal octal digit in file t.vk at line 1, next char ^>\n");
    EXPECT_EQ(parse_error_count, 1);
}

TEST(Tokenizer, FileTests) {
    // A minus and a letter form a file test only if the letter stands alone and names a test.
    // "-ex" fails the first condition and "-Q" the second, and both come out as '-' and a
    // bareword.
    const DUMP_CASE cases[] = {
        {"-e $f", "-e $f;", "FILE_TEST(FTIS)/1 SCALAR($f)/0 ';'/1 ';'/1 END/1"},
        {"-ex is minus and a word", "-ex;", "'-'/1 BAREWORD(ex)/0 ';'/1 ';'/1 END/1"},
        {"-e after a term is still a file test", "$a -e 1;",
         "SCALAR($a)/0 FILE_TEST(FTIS)/1 TERM(LITERAL 1)/0 ';'/1 ';'/1 END/1"},
        {"-M and -t", "-M _; -t;", "FILE_TEST(FTMTIME)/1 BAREWORD(_)/0 ';'/1 FILE_TEST(FTTTY)/1 ';'/1 ';'/1 END/1"},
        {"-Q is no test", "$a = -Q;", "SCALAR($a)/0 '='/1 '-'/1 BAREWORD(Q)/0 ';'/1 ';'/1 END/1"},
    };
    lex_test_table(cases);
    // Has to come after the table, whose "-M _;" row creates the symbol. Ctrl-T is 'T' (0x54) with
    // bit 0x40 cleared, 0x14.
    EXPECT_NE(sym_lookup("\x14", 0), nullptr);  // -M makes $^T
}

TEST(Tokenizer, WordsLabelsAndListOperators) {
    // For "print(" the parenthesis is delivered ahead of the word, so it still carries the
    // statement-start 2, and only LIST_OP changes that to 1. In "print (1), 2" the list therefore
    // closes after the 1. The number in IF(1) or WHILE(1) is the source line, while the one in
    // SUB(-1) is the fill of the save stack, -1 when it is empty.
    const DUMP_CASE cases[] = {
        {"print(...) arrives as ( LIST_OP ...", "print(\"a\", 1);\n",
         "'('/2 LIST_OP(PRINT)/1 TERM(LITERAL a)/0 ','/1 TERM(LITERAL 1)/0 ')'/0 ';'/1 ';'/1 END/1"},
        {"print with a blank before (", "print (1), 2;\n",
         "'('/2 LIST_OP(PRINT)/1 TERM(LITERAL 1)/0 ')'/0 ','/1 TERM(LITERAL 2)/0 ';'/1 ';'/1 END/1"},
        {"x3 after a term repeats", "$a x3;", "SCALAR($a)/0 MULTIPLICATIVE(REPEAT)/1 TERM(LITERAL 3)/0 ';'/1 ';'/1 END/1"},
        {"x 3 too", "$a x 3;", "SCALAR($a)/0 MULTIPLICATIVE(REPEAT)/1 TERM(LITERAL 3)/0 ';'/1 ';'/1 END/1"},
        {"X3 is a bareword", "X3;", "BAREWORD(X3)/0 ';'/1 ';'/1 END/1"},
        {"label at a statement start", "LOOP: while ($x) {}\n",
         "LABEL(LOOP)/1 WHILE(1)/1 '('/1 SCALAR($x)/0 ')'/0 '{'/2 ';'/2 '}'/2 ';'/2 END/2"},
        {"bareword in ?: is no label", "$a ? b : c;\n",
         "SCALAR($a)/0 '?'/1 BAREWORD(b)/0 ':'/1 BAREWORD(c)/0 ';'/1 ';'/1 END/1"},
        {"case matters", "Print; PRINT; EQ;", "BAREWORD(Print)/0 ';'/1 BAREWORD(PRINT)/0 ';'/1 EQUALITY(SEQ)/1 ';'/1 ';'/1 END/1"},
        {"handle after print leaves a term expected", "print STDERR -1;\n",
         "LIST_OP(PRINT)/1 BAREWORD(STDERR)/1 '-'/1 TERM(LITERAL 1)/0 ';'/1 ';'/1 END/1"},
        {"sort routine name is a bareword", "sort byname @a;\n",
         "LIST_OP(SORT)/1 BAREWORD(byname)/1 ARRAY(@a)/0 ';'/1 ';'/1 END/1"},
        {"sort keys reads the keyword", "sort keys %h;\n",
         "LIST_OP(SORT)/1 HASH_FN(KEYS)/1 HASH(%h)/0 ';'/1 ';'/1 END/1"},
        {"& makes the name a bareword", "&print;\n", "CALL_AMPER/1 BAREWORD(print)/0 ';'/1 ';'/1 END/1"},
        {"do NAME and sub NAME", "do print(); sub print {}\n",
         "DO/1 BAREWORD(print)/0 '('/1 ')'/0 ';'/1 SUB(-1)/1 BAREWORD(print)/0 '{'/2 ';'/2 '}'/2 ';'/2 END/2"},
        {"named unary operator with and without (", "length($x); length $x;",
         "FN_ONEARG(LENGTH)/1 '('/1 SCALAR($x)/0 ')'/0 ';'/1 UNARY_NAMED(LENGTH)/1 SCALAR($x)/0 ';'/1 ';'/1 END/1"},
        {"keywords with line numbers and no value", "if unless elsif foreach $x else continue",
         "IF(1)/1 UNLESS(1)/1 ELSIF(1)/1 FOR(1)/1 SCALAR($x)/0 ELSE/1 CONTINUE/1 ';'/1 END/1"},
        {"backslash suppresses the lookup", "\\print;", "BAREWORD(print)/0 ';'/1 ';'/1 END/1"},
        {"__LINE__ and __FILE__", "\n__LINE__; __FILE__;",
         "TERM(LITERAL 2)/0 ';'/1 TERM(LITERAL t.vk)/0 ';'/1 ';'/1 END/1"},
        {"wantarray", "wantarray;", "TERM(WANTARRAY)/0 ';'/1 ';'/1 END/1"},
        {"return and the loop exits", "return; last LOOP; next;",
         "LIST_OP(RETURN)/1 ';'/1 LOOP_EXIT(LAST)/0 BAREWORD(LOOP)/0 ';'/1 LOOP_EXIT(NEXT)/0 ';'/1 ';'/1 END/1"},
        {"print x, 1 is accepted: x occurs in exp", "print x, 1;",
         "LIST_OP(PRINT)/1 BAREWORD(x)/1 ','/1 TERM(LITERAL 1)/0 ';'/1 ';'/1 END/1"},
    };
    lex_test_table(cases);
}

TEST(Tokenizer, MarkedBytesAndEnds) {
    // A marked byte is the character with its top bit set: '(' is 0x28 and becomes 0xA8, '}' is
    // 0x7D and becomes 0xFD. The marked brace arrives without the additional ';' that an ordinary
    // closing brace brings.
    const DUMP_CASE cases[] = {
        {"a marked ( is skipped, a marked } is }", "$a\xA8;\xFD\n", "SCALAR($a)/0 ';'/1 '}'/1 ';'/1 END/1"},
        {"Ctrl-Z ends the script", "$a;\x1a$b;\n", "SCALAR($a)/0 ';'/1 ';'/1 END/1"},
        {"Ctrl-D too", "$a;\x04$b;\n", "SCALAR($a)/0 ';'/1 ';'/1 END/1"},
        {"last record: ; then the end", "$a", "SCALAR($a)/0 ';'/0 END/0"},
        {"empty script", "", "';'/2 END/2"},
        {"a lone $ at the very end", "$", "SCALAR($)/0 ';'/0 END/0"},
    };
    lex_test_table(cases);
}

TEST(Tokenizer, UnrecognizedCharacterWarns) {
    lex_test_reset();
    testing::internal::CaptureStderr();
    // The byte only causes a warning; the tokens are those of "$a;". The message shows it in
    // octal, 0xE9 being 351.
    EXPECT_EQ(lex_test_run("$a\xE9;\n").tokens, "SCALAR($a)/0 ';'/1 ';'/1 END/1");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unrecognized character \\351 ignored at t.vk line 1.\n");
}

TEST(Tokenizer, EvalText) {
    lex_test_reset();
    // The length is passed because a plain C string would stop at the NUL. The tokenizer stops
    // there too, so $b never appears, and an eval text gets no additional ';' before END.
    EXPECT_EQ(lex_test_run(std::string("$a;\0$b;", 7), true).tokens, "SCALAR($a)/0 ';'/1 END/1");
    lex_test_reset();
    EXPECT_EQ(lex_test_run("$a\n$b", true).tokens, "SCALAR($a)/0 SCALAR($b)/0 END/0");
    // The line break yields no token but is still counted.
    EXPECT_EQ(cmd_compiling.line, 2);
}

// The interpolation compiler asks whether a word of its own text is a
// keyword; the answer has none of the tokenizer's side effects.
TEST(Tokenizer, PeekKeywordHasNoSideEffects) {
    // The length is how far the word reaches. An apostrophe does not extend it here: "s'x'" stops
    // after 1 character and "ab'" after 2.
    struct { const char *text; bool keyword; size_t length; } cases[] = {
        {"print]", true, 5}, {"foo]", false, 3}, {"sort;", true, 4}, {"__END__", true, 7},
        {"s'x'", true, 1}, {"format x", true, 6}, {"ab'", false, 2}, {"for x", true, 3},
    };
    for (auto &c : cases) {
        lex_test_reset();
        // A writable copy, since the function takes plain char pointers; the untouched twin shows
        // whether anything was written.
        std::string text = c.text;
        std::string before = text;
        char *after = nullptr;
        // Cleared for each row so that the "format x" row would reveal the flag being set.
        lex_format_pending = false;
        EXPECT_EQ(lex_peek_keyword(text.data(), text.data() + text.size(), &after), c.keyword) << c.text;
        EXPECT_EQ(static_cast<size_t>(after - text.data()), c.length) << c.text;
        EXPECT_EQ(text, before) << c.text;  // no backslash written
        EXPECT_FALSE(lex_format_pending);
    }
}

TEST(Tokenizer, LongTextsDoNotOverrunTheTokenBuffer) {
    std::string word(1000, 'w');
    lex_test_reset();
    // The 1000-character word is both the here-document's terminator and the line that ends it, so
    // the name must be kept whole for the body to be found.
    EXPECT_EQ(lex_test_run("<<" + word + ";\nbody\n" + word + "\n").tokens, "TERM(LITERAL body\\012)/0 ';'/1 ';'/1 END/1");
    lex_test_reset();
    std::string digits(300, '1');
    // 300 ones are about 1.1 times ten to the 299th, still within a double's range.
    EXPECT_EQ(lex_test_run(digits + ";").tokens, "TERM(LITERAL 1.11111111111111e+299)/0 ';'/1 ';'/1 END/1");
    lex_test_reset();
    EXPECT_EQ(lex_test_run("<" + word + ">;").tokens, "TERM(READ " + word + ")/0 ';'/1 ';'/1 END/1");
}

TEST(Tokenizer, SubRecordsItsNameAndSavesTheOldOne) {
    lex_test_reset();
    // Read after the reset and before the run, because both the SUB token and the growth check are
    // measured from this level.
    int16_t fill = savestack->fill;
    EXPECT_EQ(lex_test_run("sub foo {}").tokens, "SUB(" + std::to_string(fill) + ")/1 BAREWORD(foo)/0 '{'/2 ';'/2 '}'/2 ';'/2 END/2");
    EXPECT_STREQ(str_text(lex_sub_name), "main'foo");
    EXPECT_EQ(savestack->fill, fill + 3);  // the start line, and the name's pair
    // Unwinds the three entries, so the saved line and name do not outlast the test.
    restorelist(fill);
}

// `format` makes the next end of line read the body, which arrives as one
// token; scanning goes on after the "." line.
TEST(Tokenizer, FormatBody) {
    lex_test_reset();
    EXPECT_EQ(lex_test_run("format STDOUT =\n@<<< @>>\n$a, $b\n.\n$c;\n").tokens,
              "FORMAT/1 BAREWORD(STDOUT)/0 '='/1 FORMAT_BODY/1 SCALAR($c)/0 ';'/1 ';'/1 END/1");
    EXPECT_EQ(lex_runtime_compile, 1);
    lex_test_reset();
    // As an eval text the same format leaves 0 after its body instead of 1. The $a inside the body
    // gives no token of its own in either mode.
    EXPECT_EQ(lex_test_run("format STDOUT =\n@<<<\n$a\n.\n$c;", true).tokens,
              "FORMAT/1 BAREWORD(STDOUT)/0 '='/1 FORMAT_BODY/0 SCALAR($c)/0 ';'/1 END/1");
}

// Arbitrary texts, compiled as eval texts: whatever they hold, the
// tokenizer ends (at the end of the text or with the eval's error) and
// never reads outside the text (the sanitizer build checks that).
TEST(Tokenizer, ArbitraryTextsEndCleanly) {
    // Fragments rather than single characters, so that random joining often opens a construct such
    // as a here-document, a quote or a format without closing it.
    static const char *const pieces[] = {
        "$", "@", "%", "&", "*", "{", "}", "(", ")", "[", "]", "<", ">", "/", "?", "'", "\"", "`", "\\",
        "#", ";", ":", ".", ",", "-", "+", "=", "!", "~", "|", "^", "0", "9", "0x", "a", "x", "s", "tr",
        "y", "q", "qq", "m", "print", "sort", "sub", "do", "format", "foreach", "<<", "EOF", "\n", " ",
        "\x1a", "\xA8", "\xFD", "\xE9", "__END__", "$#", "${", "-e", "_",
    };
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    SEEDED_RANDOM rnd{12345};
    for (int round = 0; round < 3000; round++) {
        std::string text;
        // The bound is exclusive, so a text has 0 to 23 pieces and may be empty.
        uint32_t n = rnd(24);
        for (uint32_t i = 0; i < n; i++) text += pieces[rnd(std::size(pieces))];
        lex_test_reset();
        testing::internal::CaptureStderr();
        // An eval error is an accepted ending here; another kind of exception would fail the test.
        try {
            lex_test_run(text, true, 400);
        } catch (EVAL_UNWIND &) {
        }
        // Runs after normal and thrown endings alike, because googletest allows one stderr capture
        // at a time and the next round starts another.
        testing::internal::GetCapturedStderr();
    }
    SUCCEED();
}

// The same for texts read as a script stream, where fatal errors end the
// process: each text runs in a child, which must end by exit, not by a
// crash or a sanitizer report.
TEST(Tokenizer, ArbitraryScriptsEndCleanly) {
    static const char *const pieces[] = {
        "$", "@", "{", "}", "(", "'", "\"", "`", "\\", "#", ";", "<", "<<", "EOF", "/", "s", "tr", "q",
        "\n", " ", "x", "0", "\x1a", "\xA8", "__END__", "format", "=", ".", "\n.\n", "-P", "# 3 \"f\"\n",
    };
    SEEDED_RANDOM rnd{99};
    for (int round = 0; round < 200; round++) {
        std::string text;
        uint32_t n = rnd(20);
        for (uint32_t i = 0; i < n; i++) text += pieces[rnd(std::size(pieces))];
        // Output still buffered at the fork would be copied into the child and written a second
        // time if the child ends through exit.
        fflush(nullptr);
        FILE *err = tmpfile();
        pid_t pid = fork();
        if (pid == 0) {
            // Fatal messages and sanitizer reports both go to descriptor 2, so the parent finds
            // them in the temporary file.
            dup2(fileno(err), 2);
            lex_test_reset();
            // Set after the reset so that the reset cannot undo it; odd rounds run with the option
            // on.
            lex_opt_P = round % 2;
            lex_test_run(text, false, 400);
            // Leaves without exit handlers or flushing, so the child never returns into the test
            // loop.
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // The exit code is not checked, since a fatal script error is a proper ending. Death by a
        // signal fails, and ASSERT stops at the first such text.
        ASSERT_TRUE(WIFEXITED(status)) << text;
        // Parent and child share one file offset, which the child's writes have moved to the end.
        rewind(err);
        std::string out;
        // The int keeps a 0xFF byte distinct from EOF.
        for (int c; (c = fgetc(err)) != EOF;) out += static_cast<char>(c);
        fclose(err);
        // A sanitizer may end the process by an ordinary exit, which the check above accepts, so
        // its report is searched for by name.
        EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << text << "\n" << out;
    }
}
