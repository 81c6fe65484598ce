#include <gtest/gtest.h>
#include <string>
#include "compiler/lex/toke.h"
#include "regex/regexp.h"
#include "platform/chars.h"
#include "regex_test_util.h"

// The classes are ASCII only: every byte of 128 or more is in none.
TEST(Chars, EachClassHoldsExactlyItsAsciiBytes) {
    for (int b = 0; b < 256; b++) {
        const uint8_t c = static_cast<uint8_t>(b);
        const bool digit = b >= '0' && b <= '9';
        const bool upper = b >= 'A' && b <= 'Z';
        const bool lower = b >= 'a' && b <= 'z';
        SCOPED_TRACE(b);
        EXPECT_EQ(chr_is_digit(c), digit);
        EXPECT_EQ(chr_is_octal(c), b >= '0' && b <= '7');
        EXPECT_EQ(chr_is_upper(c), upper);
        EXPECT_EQ(chr_is_lower(c), lower);
        EXPECT_EQ(chr_is_alpha(c), upper || lower);
        EXPECT_EQ(chr_is_word(c), upper || lower || digit || b == '_');
        EXPECT_EQ(chr_is_space(c), b == ' ' || (b >= '\t' && b <= '\r'));
        EXPECT_EQ(chr_is_space_tab_nl(c), b == ' ' || b == '\t' || b == '\n');
    }
}

TEST(Chars, ANegativeCharIsInNoClass) {
    for (int b = 128; b < 256; b++) {
        const char c = static_cast<char>(b);
        EXPECT_FALSE(chr_is_word(c) || chr_is_space(c) || chr_is_digit(c)) << b;
    }
}

// \w, \s and \d of a pattern, alone, inside brackets and negated, take
// exactly the bytes of the shared classes: the compiled class bitmaps, the
// start-class search and the matcher's own tests all agree with them.
TEST(Chars, PatternEscapesMatchTheSharedClasses) {
    struct { const char *pat; bool (*in)(uint8_t); bool negated; } cases[] = {
        {"\\w", chr_is_word, false}, {"[\\w]", chr_is_word, false}, {"\\W", chr_is_word, true},
        {"[^\\w]", chr_is_word, true}, {"\\s", chr_is_space, false}, {"[\\s]", chr_is_space, false},
        {"\\S", chr_is_space, true}, {"\\d", chr_is_digit, false}, {"[\\d]", chr_is_digit, false},
        {"\\D", chr_is_digit, true}, {"x\\w", chr_is_word, false}, {"x\\s+", chr_is_space, false},
    };
    for (auto &c : cases) {
        REGEXP *r = compile(c.pat);
        const bool prefixed = c.pat[0] == 'x';
        for (int b = 1; b < 256; b++) {  // a NUL ends \S alone: not a class question
            std::string subject = prefixed ? "x" : "";
            subject += static_cast<char>(b);
            const bool want = c.in(static_cast<uint8_t>(b)) != c.negated;
            EXPECT_EQ(!spans(r, subject).empty(), want) << c.pat << " on byte " << b;
        }
        rx_free(r);
    }
}

// A variable name in the script and a word of a pattern are the same bytes:
// "$a<b>z" names a<b>z exactly when `^\w+$` matches "a<b>z".
TEST(Chars, NamesAndPatternWordsAgree) {
    REGEXP *word = compile("^\\w+$");
    char dest[LEX_TOKEN_BUF_SIZE];
    for (int b = 1; b < 256; b++) {
        if (b == '\'' || b == '{' || b == '^') continue;  // the package separator and the special forms
        std::string text = "$a";
        text += static_cast<char>(b);
        text += "z";
        std::string name_part = text.substr(1);
        lex_read_identifier(text.data(), text.data() + text.size(), dest);
        const bool whole_name = std::string(dest) == name_part;
        EXPECT_EQ(whole_name, !spans(word, name_part).empty()) << "byte " << b;
        EXPECT_EQ(whole_name, chr_is_word(static_cast<uint8_t>(b))) << "byte " << b;
    }
    rx_free(word);
}
