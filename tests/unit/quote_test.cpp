// Quotes, here-documents and the angle-bracket operator: the ITEM each
// literal term becomes, its operand kind and its prepared text.
#include <gtest/gtest.h>

#include "tests/unit/lex_harness.h"
#include "values/array.h"

TEST(Quotes, StringForms) {
    // Input and expected dump are both C++ literals, so their backslashes are doubled. The dump
    // shows control bytes as three octal digits: a tab is \011. In the escapes case \x41 and \101
    // are both A, \cA is 1, \c? is octal 177, and \x without digits gives a zero byte. A LITERAL
    // has its escapes resolved already; a DOUBLEQUOTE keeps them, so that \$a is still told apart
    // from $b when the text is interpolated.
    const DUMP_CASE cases[] = {
        {"single quotes keep \\n, drop \\' and \\\\", "'a\\'b\\\\c\\n';",
         "TERM(LITERAL a'b\\c\\n)/0 ';'/1 ';'/1 END/1"},
        {"double quotes: escapes, constant", "\"a\\tb\";", "TERM(LITERAL a\\011b)/0 ';'/1 ';'/1 END/1"},
        {"a variable stays to interpolate", "\"a$b\";", "TERM(DOUBLEQUOTE a$b)/0 ';'/1 ';'/1 END/1"},
        {"an escaped dollar is constant", "\"a\\$b\";", "TERM(LITERAL a$b)/0 ';'/1 ';'/1 END/1"},
        {"hex, octal and control escapes", "\"\\x41\\101\\cA\\c?\\x\";",
         "TERM(LITERAL AA\\001\\177\\000)/0 ';'/1 ';'/1 END/1"},
        {"named escapes", "\"\\b\\n\\r\\f\\e\\a\";", "TERM(LITERAL \\010\\012\\015\\014\\033\\007)/0 ';'/1 ';'/1 END/1"},
        {"case escapes make it interpolated, kept escaped", "\"\\Ux$\";",
         "TERM(DOUBLEQUOTE \\Ux$)/0 ';'/1 ';'/1 END/1"},
        {"escaped dollar kept before interpolation", "\"\\$a$b\";",
         "TERM(DOUBLEQUOTE \\$a$b)/0 ';'/1 ';'/1 END/1"},
        {"a trailing $ is a literal byte", "\"cost $\";", "TERM(LITERAL cost $)/0 ';'/1 ';'/1 END/1"},
        {"qq{} does not nest", "qq{a{b};", "TERM(LITERAL a{b)/0 ';'/1 ';'/1 END/1"},
        {"q with a blank delimiter", "q (a) ;", "TERM(LITERAL (a))/0 ';'/1 ';'/1 END/1"},
        {"q<> pairs", "q<x>;", "TERM(LITERAL x)/0 ';'/1 ';'/1 END/1"},
        {"backquotes are commands", "`ls`; qx/pwd/;",
         "TERM(BACKTICK ls)/0 ';'/1 TERM(BACKTICK pwd)/0 ';'/1 ';'/1 END/1"},
        {"an array variable interpolates", "\"@a x\";", "TERM(DOUBLEQUOTE @a x)/0 ';'/1 ';'/1 END/1"},
        {"a string spans records", "$x = 'a\nb';\n$y;\n",
         "SCALAR($x)/0 '='/1 TERM(LITERAL a\\012b)/0 ';'/1 SCALAR($y)/0 ';'/1 ';'/1 END/1"},
    };
    lex_test_table(cases);
    // $ references make their symbol, @ references only the forced names.
    lex_test_reset();
    // An argument of 0 makes sym_lookup report a missing name as null, so the lookups below show
    // what the scan itself created.
    lex_test_run("\"$made1 @notmade @ENV\";");
    EXPECT_NE(sym_lookup("made1", 0), nullptr);
    EXPECT_EQ(sym_lookup("notmade", 0), nullptr);
}

TEST(Quotes, HereDocuments) {
    const DUMP_CASE cases[] = {
        {"the rest of the line is scanned after the body", "print <<EOF . \"x\";\nhello\nEOF\n",
         "LIST_OP(PRINT)/1 TERM(LITERAL hello\\012)/0 ADDITIVE(CONCAT)/1 TERM(LITERAL x)/0 ';'/1 ';'/1 END/1"},
        {"an empty word ends at the first empty line", "$a = <<\"\";\nx\n\n$b;\n",
         "SCALAR($a)/0 '='/1 TERM(LITERAL x\\012)/0 ';'/1 SCALAR($b)/0 ';'/1 ';'/1 END/1"},
        {"quoted with ' does not interpolate", "<<'EOF';\n$x\nEOF\n", "TERM(LITERAL $x\\012)/0 ';'/1 ';'/1 END/1"},
        {"a bare word interpolates", "<<EOF;\n$x\nEOF\n", "TERM(DOUBLEQUOTE $x\\012)/0 ';'/1 ';'/1 END/1"},
        {"backslash word is single-quoted", "<<\\EOF;\n$x\nEOF\n", "TERM(LITERAL $x\\012)/0 ';'/1 ';'/1 END/1"},
        {"backquoted", "<<`EOC`;\nls\nEOC\n", "TERM(BACKTICK ls\\012)/0 ';'/1 ';'/1 END/1"},
        {"lines after the terminator", "<<E; $a;\nbody\nE\n$b;\n",
         "TERM(LITERAL body\\012)/0 ';'/1 SCALAR($a)/0 ';'/1 SCALAR($b)/0 ';'/1 ';'/1 END/1"},
    };
    lex_test_table(cases);
}

TEST(Quotes, HereDocumentsInEvalText) {
    // Eval text is handed over whole, so the dumps end in END/0 right after the last term, without
    // the extra ';' that the file-mode dumps show before END/1.
    const DUMP_CASE cases[] = {
        {"body found in the buffer", "print <<EOF . \"x\";\nhello\nEOF\n$b",
         "LIST_OP(PRINT)/1 TERM(LITERAL hello\\012)/0 ADDITIVE(CONCAT)/1 TERM(LITERAL x)/0 ';'/1 SCALAR($b)/0 END/0"},
        {"empty body", "<<EOF; # c\nEOF\n$b",
         "TERM(LITERAL )/0 ';'/1 SCALAR($b)/0 END/0"},
        {"a comment after the operator stays on its line", "<<EOF; # $a\nx\nEOF\n$b",
         "TERM(LITERAL x\\012)/0 ';'/1 SCALAR($b)/0 END/0"},
    };
    lex_test_table(cases, true);
    // Line numbers go on counting over the body.
    lex_test_reset();
    lex_test_run("<<EOF;\na\nb\nEOF\n$b", true);
    EXPECT_EQ(cmd_compiling.line, 5);
}

TEST(Quotes, AngleOperator) {
    const DUMP_CASE cases[] = {
        {"a handle", "<STDIN>;", "TERM(READ STDIN)/0 ';'/1 ';'/1 END/1"},
        {"an indirect handle", "<$fh>;", "TERM(INDREAD fh)/0 ';'/1 ';'/1 END/1"},
        {"a pattern", "<*.c>;", "TERM(GLOB *.c)/0 ';'/1 ';'/1 END/1"},
        {"a pattern with a variable", "<$dir/*>;", "TERM(GLOB $dir/*)/0 ';'/1 ';'/1 END/1"},
        {"<< after a term shifts", "$a << 2;", "SCALAR($a)/0 SHIFT_LEFT/1 TERM(LITERAL 2)/0 ';'/1 ';'/1 END/1"},
    };
    lex_test_table(cases);
    lex_test_reset();
    // Empty brackets read the handle ARGV, and scanning them must also prepare that symbol: an I/O
    // part with both flags set, and an array.
    EXPECT_EQ(lex_test_run("<>;").tokens, "TERM(READ ARGV)/0 ';'/1 ';'/1 END/1");
    STAB *argv = sym_lookup("ARGV", 0);
    ASSERT_NE(argv, nullptr);
    ASSERT_NE(stab_io(argv), nullptr);
    // The mask leaves other flags out of the comparison; both of these must be set.
    EXPECT_EQ(stab_io(argv)->flags & (IOF_ARGV | IOF_START), IOF_ARGV | IOF_START);
    EXPECT_NE(stab_array(argv), nullptr);
}

// Fatal errors of the scanners end the run; the message names the line
// where the string began.
TEST(QuotesDeathTest, FatalErrors) {
    struct { const char *name; std::string text; bool eval; const char *message; } cases[] = {
        {"string open at the end", "$a;\n$b = 'abc\n\ndef\n", false, "^EOF in string at t\\.vk line 2\\.\n$"},
        {"here-document without terminator", "$a;\n<<EOF;\nx\n", false, "^EOF in string at t\\.vk line 2\\.\n$"},
        {"unterminated <>", "$a = <STDIN;\n", false, "^Unterminated <> operator at t\\.vk line 1\\.\n$"},
        {"name too long", "$" + std::string(300, 'a') + ";\n", false, "^Identifier too long at t\\.vk line 1\\.\n$"},
    };
    for (auto &c : cases) {
        // The statement runs in a child process, so the scanner's exit does not end the test
        // program. The exit(0) is reached when no error was raised, and its status then fails the
        // check for 255.
        EXPECT_EXIT({
            lex_test_reset();
            lex_test_run(c.text, c.eval);
            exit(0);
        }, testing::ExitedWithCode(255), c.message) << c.name;
    }
}

// Inside an eval the same errors become the eval's error.
TEST(Quotes, FatalErrorsInEvalText) {
    struct { const char *text; const char *message; } cases[] = {
        {"\n$b = \"abc\n", "EOF in string at t.vk line 2.\n"},
        {"<<EOF;\nx\n", "EOF in string at t.vk line 1.\n"},
        {"$a = <STDIN", "Unterminated <> operator at t.vk line 1.\n"},
    };
    for (auto &c : cases) {
        lex_test_reset();
        // Tells an unwound scan from one that returned normally; without it a scan that raised
        // nothing would show up just as a wrong message.
        bool unwound = false;
        try {
            lex_test_run(c.text, true);
        } catch (EVAL_UNWIND &) {
            unwound = true;
        }
        EXPECT_TRUE(unwound) << c.text;
        // The exception object is not looked at: the message is read from the eval error value,
        // which must still hold it after the unwinding.
        EXPECT_STREQ(str_text(msg_eval_error_target()), c.message) << c.text;
    }
}
