#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "regex/regexp.h"
#include "values/search.h"
#include "values/magic.h"
#include "compiler/lex/toke.h"
#include "regex_test_util.h"

TEST(RegexCompile, ProgramBytesOfAbStarC) {
    REGEXP *r = compile("ab*c");
    // Nodes start at offset 1, after the magic byte. Each has an opcode and a 16-bit next, low
    // byte first, counted from the node itself: the BRANCH at 1 with +26 leads to END at 27, and
    // the STAR at 11 with +10 skips its operand and reaches "c" at 21.
    const uint8_t expected[] = {
        0x9C,                                // magic
        0x06, 0x1A, 0x00, 0x7F,              // BRANCH, next +26; pad
        0x08, 0x06, 0x00, 0x01, 0x61, 0x00,  // LITERAL "a"
        0x0A, 0x0A, 0x00, 0x7F,              // STAR, next +10; pad
        0x08, 0x00, 0x00, 0x01, 0x62, 0x00,  // its operand LITERAL "b"
        0x08, 0x06, 0x00, 0x01, 0x63, 0x00,  // LITERAL "c"
        0x00, 0x00, 0x00,                    // END
    };
    EXPECT_EQ(0, memcmp(rx_program(r), expected, sizeof expected));
    ASSERT_NE(r->start_string, nullptr);
    EXPECT_EQ(std::string(r->start_string->buf, r->start_string->length), "a");
    EXPECT_FALSE(r->start_string->flags & SF_SKIPTAB);
    EXPECT_EQ(r->start_class, nullptr);
    EXPECT_EQ(r->must_string, nullptr);
    EXPECT_EQ(r->must_back, -1);
    // The a and the c count one byte each; b* can match nothing and adds none.
    EXPECT_EQ(r->min_length, 2);
    EXPECT_EQ(r->anchor_flags, 0);
    EXPECT_EQ(r->nparens, 0);
    EXPECT_EQ(r->pattern_length, 4);
    EXPECT_STREQ(r->pattern_copy, "ab*c");
    rx_free(r);
}

// The node shapes, listed in program order (offset:NODE>follower).
TEST(RegexCompile, NodeShapes) {
    // The next of a BRANCH leads to the following alternative, while the last node of an
    // alternative leads past them all: in a|b the BRANCH at 1 points to 11, and both literals
    // point to 21. The operand of STAR, PLUS or REPEAT has next 0 and so no target in the listing.
    // A quantifier takes only the last byte of a run, which is why abc* splits into 'ab' and 'c'.
    struct { const char *pat; const char *nodes; } cases[] = {
        {"", "1:BRANCH>9 5:EMPTY>9 9:END"},
        {"abc*", "1:BRANCH>23 5:LITERAL'ab'>13 13:STAR>23 17:LITERAL'c' 23:END"},
        {"a|b", "1:BRANCH>11 5:LITERAL'a'>21 11:BRANCH>21 15:LITERAL'b'>21 21:END"},
        {"(a)", "1:BRANCH>27 5:OPEN1>11 11:BRANCH>21 15:LITERAL'a'>21 21:CLOSE1>27 27:END"},
        // complex atom under *: BRANCH(x, tail BACK to that BRANCH), BRANCH(EMPTY), EMPTY
        {"(a)*", "1:BRANCH>43 5:BRANCH>35 9:OPEN1>15 15:BRANCH>25 19:LITERAL'a'>25 25:CLOSE1>31 31:BACK>5 "
                 "35:BRANCH>39 39:EMPTY>43 43:END"},
        // under +: x, BRANCH(BACK to x), BRANCH(EMPTY), EMPTY
        {"(a)+", "1:BRANCH>43 5:OPEN1>11 11:BRANCH>21 15:LITERAL'a'>21 21:CLOSE1>27 27:BRANCH>35 31:BACK>5 "
                 "35:BRANCH>39 39:EMPTY>43 43:END"},
        {"a?", "1:BRANCH>23 5:BRANCH>15 9:LITERAL'a'>19 15:BRANCH>19 19:EMPTY>23 23:END"},
        {"x+y", "1:BRANCH>21 5:PLUS>15 9:LITERAL'x' 15:LITERAL'y'>21 21:END"},
        {"a{2,}", "1:BRANCH>19 5:REPEAT{2,32767}>19 13:LITERAL'a' 19:END"},
        {"a{3}", "1:BRANCH>19 5:REPEAT{3,3}>19 13:LITERAL'a' 19:END"},
        {"a{2,0}", "1:BRANCH>19 5:REPEAT{2,0}>19 13:LITERAL'a' 19:END"},
        {"\\d{0,4}", "1:BRANCH>17 5:REPEAT{0,4}>17 13:DIGIT 17:END"},
        // counts on a complex atom are copies, all with the same group number
        {"(ab){2}", "1:BRANCH>53 5:OPEN1>11 11:BRANCH>23 15:LITERAL'ab'>23 23:CLOSE1>29 "
                    "29:OPEN1>35 35:BRANCH>47 39:LITERAL'ab'>47 47:CLOSE1>53 53:END"},
        {"(ab){0,2}", "1:BRANCH>77 5:BRANCH>33 9:OPEN1>15 15:BRANCH>27 19:LITERAL'ab'>27 27:CLOSE1>37 "
                      "33:BRANCH>37 37:EMPTY>41 41:BRANCH>69 45:OPEN1>51 51:BRANCH>63 55:LITERAL'ab'>63 "
                      "63:CLOSE1>73 69:BRANCH>73 73:EMPTY>77 77:END"},
        {"(ab){2,}", "1:BRANCH>93 5:OPEN1>11 11:BRANCH>23 15:LITERAL'ab'>23 23:CLOSE1>29 29:OPEN1>35 "
                     "35:BRANCH>47 39:LITERAL'ab'>47 47:CLOSE1>53 53:BRANCH>85 57:OPEN1>63 63:BRANCH>75 "
                     "67:LITERAL'ab'>75 75:CLOSE1>81 81:BACK>53 85:BRANCH>89 89:EMPTY>93 93:END"},
        // a nested count is read as written on every copy of the outer atom
        {"((a){2}){2}", "1:BRANCH>125 5:OPEN1>11 11:BRANCH>59 15:OPEN2>21 21:BRANCH>31 25:LITERAL'a'>31 "
                        "31:CLOSE2>37 37:OPEN2>43 43:BRANCH>53 47:LITERAL'a'>53 53:CLOSE2>59 59:CLOSE1>65 "
                        "65:OPEN1>71 71:BRANCH>119 75:OPEN2>81 81:BRANCH>91 85:LITERAL'a'>91 91:CLOSE2>97 "
                        "97:OPEN2>103 103:BRANCH>113 107:LITERAL'a'>113 113:CLOSE2>119 119:CLOSE1>125 125:END"},
        // what is not a count or a quantifier is literal text
        {"{3}", "1:BRANCH>13 5:LITERAL'{3}'>13 13:END"},
        {"a{,3}", "1:BRANCH>15 5:LITERAL'a{,3}'>15 15:END"},
        // escapes: \12 without 12 groups is octal; \8 is always a back-reference
        {"\\12", "1:BRANCH>11 5:LITERAL'\n'>11 11:END"},
        {"\\8", "1:BRANCH>11 5:BACKREF8>11 11:END"},
        {"a\\x41\\.\\t", "1:BRANCH>15 5:LITERAL'aA.\t'>15 15:END"},
        {"(a)\\1", "1:BRANCH>33 5:OPEN1>11 11:BRANCH>21 15:LITERAL'a'>21 21:CLOSE1>27 27:BACKREF1>33 33:END"},
        {"\\b?", "1:BRANCH>21 5:BRANCH>13 9:BOUNDARY>17 13:BRANCH>17 17:EMPTY>21 21:END"},
    };
    for (auto &c : cases) {
        REGEXP *r = compile(c.pat);
        EXPECT_EQ(listing(r), c.nodes) << c.pat;
        rx_free(r);
    }
}

TEST(RegexCompile, LongLiteralRunsSplitAt127) {
    REGEXP *r = compile(std::string(130, 'a'));
    uint8_t *p = rx_program(r);
    EXPECT_EQ(p[5], RX_LITERAL);
    // The length byte is at offset 3 of a literal node, here p[8]. The 130 letters become 127 and
    // 3, and the next of the first node must lead to the second.
    EXPECT_EQ(p[8], 127);
    int second = 5 + rx_read16(p + 6);
    EXPECT_EQ(p[second], RX_LITERAL);
    EXPECT_EQ(p[second + 3], 3);
    EXPECT_EQ(r->min_length, 130);
    rx_free(r);
}

TEST(RegexCompile, TwelveGroupsMakeBackslash12ABackReference) {
    // In NodeShapes the same escape, with no groups before it, is octal 12, a newline.
    REGEXP *r = compile("((((((((((((a))))))))))))\\12");
    EXPECT_EQ(r->nparens, 12);
    EXPECT_NE(listing(r).find("BACKREF12"), std::string::npos);
    rx_free(r);
}

// The class bitmap: a set bit means "does not match".
TEST(RegexCompile, ClassMembers) {
    // A hyphen at the end and a bracket at the start stand for themselves, and \b inside a class
    // is a backspace. The member strings are walked up to their NUL, so byte 0 cannot be listed in
    // this table.
    struct { const char *pat; int fold; const char *in; const char *out; } cases[] = {
        {"[a-]", 0, "a-", "b]"},
        {"[]a]", 0, "]a", "b["},
        {"[\\b]", 0, "\b", "b\\"},
        {"[^a-c]", 0, "dz\n", "abc"},
        {"[A-C]", 1, "ABCabc", "Dd"},
        {"[\\d_]", 0, "09_", "a "},
        {"[\\W]", 0, " \x80\xff", "az09_"},
        {"[\\x41\\101\\n]", 0, "A\n", "B"},
    };
    for (auto &c : cases) {
        REGEXP *r = compile(c.pat, c.fold);
        // One magic byte and a BRANCH padded to four bytes come before the class node.
        uint8_t *node = rx_program(r) + 5;
        ASSERT_EQ(*node, RX_CLASS) << c.pat;
        // The bitmap starts at offset 3, behind opcode and next. For 'a', 97, the byte is 3 + 12 =
        // 15 and the bit is 1; a clear bit there makes it a member.
        auto has = [&](uint8_t b) { return !(node[3 + (b >> 3)] & (1 << (b & 7))); };
        for (const char *p = c.in; *p; p++) EXPECT_TRUE(has(static_cast<uint8_t>(*p))) << c.pat << " " << *p;
        for (const char *p = c.out; *p; p++) EXPECT_FALSE(has(static_cast<uint8_t>(*p))) << c.pat << " " << *p;
        rx_free(r);
    }
}

TEST(RegexCompile, FoldedLiteralsAreSmallLetters) {
    // Folding is settled at compile time for the program, which holds small letters only, and the
    // start string is flagged so that its search ignores case too.
    REGEXP *r = compile("AbC", 1);
    EXPECT_EQ(listing(r), "1:BRANCH>13 5:LITERAL'abc'>13 13:END");
    EXPECT_EQ(r->fold, 1);
    ASSERT_NE(r->start_string, nullptr);
    EXPECT_TRUE(r->start_string->flags & SF_FOLDTAB);
    rx_free(r);
}

// Header fields the optimiser derives.
TEST(RegexCompile, HeaderFields) {
    // min_length is a lower bound: a(bc|de)fgh$ gives 4, for the a and fgh, and nothing for the
    // group. must_back is the fixed distance from the start of a match to the must string, 2 in
    // x.abc, and -1 where none is recorded. The anchor is 1 for a leading ^, 5 for a leading .*
    // and 2 for a leading + on a single-byte atom.
    struct {
        const char *pat;
        const char *start;   // start string, or "" for none
        int cls;             // opcode of the start class, -1 for none
        const char *must;    // must string, or "" for none
        int must_back, min_length, anchor, tail;
    } cases[] = {
        {"a|b", "", -1, "", -1, 0, 0, 0},
        {"^foo", "foo", -1, "", -1, 3, 1, 0},
        {".*foo", "", -1, "foo", -1, 3, 5, 0},
        {"x+y", "x", -1, "y", -1, 1, 2, 0},
        {"\\d+x", "", RX_DIGIT, "x", -1, 2, 2, 0},
        {"\\bfoo", "", RX_BOUNDARY, "foo", 0, 3, 0, 0},
        {"a{2}b", "a", -1, "b", -1, 1, 0, 0},
        {"(ab){2}", "ab", -1, "abab", 0, 4, 0, 0},
        {"ab.cd", "ab", -1, "", -1, 5, 0, 0},
        {"x.abc", "x", -1, "abc", 2, 5, 0, 0},
        {"a(bc|de)fgh$", "a", -1, "fgh", -1, 4, 0, 1},
        // the longest run is not the last literal: it does not end before $
        {"x.abc(d|e)f$", "x", -1, "abc", 2, 6, 0, 0},
        {"(a)+\\1", "a", -1, "", -1, 1, 0, 0},
        {"a+b", "a", -1, "b", -1, 1, 2, 0},
        {"[ab]+c", "", RX_CLASS, "c", -1, 2, 2, 0},
    };
    for (auto &c : cases) {
        REGEXP *r = compile(c.pat);
        std::string start = r->start_string ? std::string(r->start_string->buf, r->start_string->length) : "";
        std::string must = r->must_string ? std::string(r->must_string->buf, r->must_string->length) : "";
        EXPECT_EQ(start, c.start) << c.pat;
        // start_class points at a node, so its first byte is the opcode.
        EXPECT_EQ(r->start_class ? *r->start_class : -1, c.cls) << c.pat;
        EXPECT_EQ(must, c.must) << c.pat;
        EXPECT_EQ(r->must_back, c.must_back) << c.pat;
        EXPECT_EQ(r->min_length, c.min_length) << c.pat;
        EXPECT_EQ(r->anchor_flags, c.anchor) << c.pat;
        // The tail flag, counter and skip table belong to the must string and can be checked only
        // when there is one.
        if (r->must_string) {
            EXPECT_EQ((r->must_string->flags & SF_TAIL) != 0, c.tail != 0) << c.pat;
            EXPECT_EQ(r->must_string->num.counter, 100) << c.pat;
            EXPECT_TRUE(r->must_string->flags & SF_SKIPTAB || r->must_string->length == 1) << c.pat;
        }
        rx_free(r);
    }
}

// The bytes the walk over the subject tries: those a match can have at its
// first and second positions, or those the start class accepts. Shown as
// "first/second", "*" for a set of every byte, "*" alone for none kept.
TEST(RegexCompile, FirstBytes) {
    // In a?bc|de a match begins with a, b or d; the a is followed by b, the b by c and the d by e,
    // which gives "abd/bce". An alternative that can match nothing, as in "a|", lets a match start
    // anywhere, so no set is kept.
    struct { const char *pat; std::string bytes; int fold = 0; } cases[] = {
        {" 5[0-9]|POST", " P/5O"},
        {"ab|cd", "ac/bd"},
        {"a?bc|de", "abd/bce"},
        {"x*y[0-1]|w\\d", "wxy/0123456789xy"},
        {"a+b|cd", "ac/abd"},
        {"a{2}|b{1,3}c", "ab/abc"},
        {"q{0,2}r|s{2}", "qrs/*"},  // r alone ends a match
        {"(\\bx|y)z", "xy/z"},
        {"\\bz|^y|(x)", "xyz/*"},
        {"a$|bc", "ab/\nc"},
        {"$x|ab", "\na/*"},
        {"(a)\\1|b", "*"},  // a back-reference keeps every position
        {"AB|cd", "ACac/BDbd", 1},
        {"[A-B]x|c", "ABCabc/*", 1},
        {"a|", "*"},
        {"(a|)|b", "*"},
        {"\\b|x", "*"},
        {"x?|y", "*"},
        {"(a)|\\1", "*"},
        {"[^a]|a", "*"},
        {"ab", "*"},  // a start string chooses the positions
        {"\\d+x", "0123456789/*"},
        {"[^\\x01-\\xff]z", std::string(1, '\0') + "/*"},
        {"\\bx", "*"},  // a boundary start class is walked by word-ness
    };
    // Bytes come out in ascending order, so the table must list them that way: " 5[0-9]|POST" has
    // "5O" as its second set, not "O5".
    auto show = [](const uint8_t *set) {
        std::string out;
        for (int b = 0; b < 256; b++)
            if (rx_byte_in(set, static_cast<uint8_t>(b))) out += static_cast<char>(b);
        return out.size() == 256 ? std::string("*") : out;
    };
    for (auto &c : cases) {
        REGEXP *r = compile(c.pat, c.fold);
        std::string bytes = r->first_bytes ? show(r->first_bytes) + "/" + show(r->first_bytes + 32) : "*";
        EXPECT_EQ(bytes, c.bytes) << c.pat;
        rx_free(r);
    }
}

// The scan paths of the walk over every position, one per way a match can
// begin: its two key bytes with their offsets, then "/span". A key is shown
// as the byte in brackets; "-" means no scan was made.
TEST(RegexCompile, ScanPaths) {
    struct { const char *pat; const char *paths; int fold = 0; } cases[] = {
        // of the equally rare blanks, the one farther from the 5
        {" 5[0-9][0-9] |POST \\/api\\/v2\\/", "[5]1[ ]4/5 [/]5[P]0/8"},
        {"ab|cd", "[b]1[a]0/2 [d]1[c]0/2"},
        {"(foo|bar)baz", "[z]5[b]3/6 [z]5[b]0/6"},  // a leading group of alternatives
        {"x{2}y|z", "[x]0[x]1/3 [z]0[z]0/1"},        // a fixed count keeps the offsets
        {"a+b|c", "[a]0[a]0/1 [c]0[c]0/1"},          // a count past its minimum ends a path
        {"a{2,5}b|c", "[a]0[a]1/2 [c]0[c]0/1"},
        {".q|\\dz", "[q]1[q]1/2 [z]1[z]1/2"},      // classes narrow, only single bytes are keys
        {"^x|\\by$|(z)", "[x]0[x]0/1 [y]0[y]0/1 [z]0[z]0/1"},  // zero-width nodes add nothing
        {"AB|cD", "[b]1[a]0/2 [d]1[c]0/2", 1},       // the subject is folded: no capitals
        {"[^\\x00-\\xff]x|ab", "[b]1[a]0/2"},        // a path no byte can take is left out
        {"(ab)+c|q", "[b]1[b]7/8 [q]0[q]0/1 [b]1[c]2/3 [b]1[b]3/5 [b]1[b]5/7"},
        {"^a|^b", "[a]0[a]0/1 [b]0[b]0/1"},
        {"abcdefghijk|x", "[b]1[g]6/8 [x]0[x]0/1"},
        // no scan
        {"a|", "-"},                     // an empty alternative matches anywhere
        {"x*y|z", "-"},                  // a count that may be empty comes first
        {"\\d|x", "-"},                  // no single byte to look for
        {"(a|b)(c|d)(e|f)(g|h)", "-"},   // more paths than fit
        {"(a)\\1|b", "-"},               // a back-reference: every position is tried
        {"ab", "-"},                     // a start string chooses the positions
        {"[ab]x", "-"},                  // a start class
    };
    auto key = [](uint8_t b) { return "[" + std::string(1, static_cast<char>(b)) + "]"; };
    for (auto &c : cases) {
        REGEXP *r = compile(c.pat, c.fold);
        std::string paths;
        if (!r->scan) paths = "-";
        else
            for (int i = 0; i < r->scan->npaths; i++) {
                const RX_SCAN_PATH &p = r->scan->path[i];
                if (i) paths += ' ';
                paths += key(p.keys[0][0]) + std::to_string(p.key_at[0]) + key(p.keys[1][0]) +
                         std::to_string(p.key_at[1]) + "/" + std::to_string(p.span);
            }
        EXPECT_EQ(paths, c.paths) << c.pat;
        rx_free(r);
    }
}

TEST(RegexCompile, StudyLowersTheSkipTableThreshold) {
    REGEXP *r = compile("a");
    EXPECT_FALSE(r->start_string->flags & SF_SKIPTAB);
    rx_free(r);
    // This global is read while compiling, so it must be set before the call. With it at 0 a
    // one-byte start string gets no skip table.
    lex_study_count = 1;
    r = compile("a");
    EXPECT_TRUE(r->start_string->flags & SF_SKIPTAB);
    rx_free(r);
    // Left at 1, it would give start strings a skip table in later tests too, and
    // ProgramBytesOfAbStarC expects none.
    lex_study_count = 0;
}

TEST(RegexCompile, CallerTextIsLeftAsGiven) {
    char text[] = "(ab){3}c";
    // Called directly because compile() works on a copy, which would hide any change to the text.
    // The count on a group makes the compiler read "(ab)" again for each copy, and the text must
    // still come out whole.
    REGEXP *r = rx_compile(text, text + 8, 0);
    EXPECT_STREQ(text, "(ab){3}c");
    EXPECT_STREQ(r->pattern_copy, "(ab){3}c");
    rx_free(r);
}

using RegexCompileDeath = ::testing::Test;

TEST(RegexCompileDeath, EveryCompileError) {
    struct { std::string pat; std::string message; } cases[] = {
        {"(a", "/(a/: unmatched () in regexp"},
        {"a)", "/a)/: unmatched () in regexp"},
        {"(a*)+", "/(a*)+/: regexp *+ operand could be empty"},
        {"\\b*", "/\\b*/: regexp *+ operand could be empty"},
        {"a**", "/a**/: nested *?+ in regexp"},
        {"a{2}*", "/a{2}*/: nested *?+ in regexp"},
        {"(ab){0,1}{3}", "/(ab){0,1}{3}/: nested *?+ in regexp"},
        {"(ab){0,}+", "/(ab){0,}+/: nested *?+ in regexp"},
        // the last copy of a counted group is a piece of its own
        {"(ab){2}+", "/(ab){2}+/: ?+* follows nothing in regexp"},
        {"(ab){1}*", "/(ab){1}*/: ?+* follows nothing in regexp"},
        {"*a", "/*a/: ?+* follows nothing in regexp"},
        {"x|?", "/x|?/: ?+* follows nothing in regexp"},
        {"a\\", "/a\\/: trailing \\ in regexp"},
        {"[z-a]", "/[z-a]/: invalid [] range in regexp"},
        {"[abc", "/[abc/: unmatched [] in regexp"},
        {"a{3,2}", "Can't do {n,m} with n > m"},
        {"(ab){3,2}", "Can't do {n,m} with n > m"},
        {"(ab){0,0}", "Can't do {n,0}"},
        {"(ab){0}", "Can't do {0}"},
        {"a{32767}", "Can't do {n,m} with n or m above 32766"},
        {"a{1,99999}", "Can't do {n,m} with n or m above 32766"},
        {"(a){99999}", "Can't do {n,m} with n or m above 32766"},
        {std::string(40000, '.'), "regexp too big"},
        {"(ab){5000}", "regexp too big"},
    };
    for (auto &c : cases)
        EXPECT_DEATH(compile(c.pat), as_regex(c.message)) << c.pat.substr(0, 40);
    EXPECT_DEATH(rx_compile(nullptr, nullptr, 0), "NULL regexp argument");
}
