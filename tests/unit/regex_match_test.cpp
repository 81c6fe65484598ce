#include <gtest/gtest.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>
#include "regex/regexp.h"
#include "values/search.h"
#include "values/magic.h"
#include "compiler/lex/toke.h"
#include "regex_test_util.h"

namespace {

struct MultilineScope {
    explicit MultilineScope(int on) { mg_multiline = static_cast<int16_t>(on); }
    ~MultilineScope() { mg_multiline = 0; }
};

}  // namespace

// Spans are "start-end" of the match, then of each group ("_" = took no
// part), then "+last_paren"; "" means no match.
TEST(RegexMatch, Table) {
    struct { const char *pat; std::string subject; const char *spans; int fold = 0; int multiline = 0; } cases[] = {
        // literals, start strings, must strings
        {"abc", "xxabcx", "2-5"},
        {"abc", "xxabx", ""},
        {"x.abc(d|e)f$", "xyabcdf", "0-7 5-6 +1"},  // its must string "abc" is not at the end
        {"ab*c", "abbbc ac", "0-5"},
        {"a.c", "a\nc abc", "4-7"},
        // anchors
        {"^b", "a\nb", ""},
        {"^b", "a\nb", "2-3", 0, 1},
        {"x|^b", "a\nb", "2-3"},
        {"a$", "a\n", "0-1"},
        {"a$", "a\nb", ""},
        {"a$", "a\nb", "0-1", 0, 1},
        {"^$", "", "0-0"},
        {".*b", "aaa\nxb", "4-6"},   // implicit anchoring: tried after each newline
        {"^.*b", "aaa\nxb", ""},
        {"^.*b", "aaa\nxb", "4-6", 0, 1},
        {"^a\\d+$", "a123", "0-4"},
        {"\\d+$", "x12\n34\n", "4-6"},
        // folding: the match is reported on the caller's text
        {"AB", "xab", "1-3", 1},
        {"AB", "xAB", "1-3", 1},
        {"a[B-C]+", "xAbCbd", "1-5", 1},
        // boundaries
        {"\\bfoo\\b", "afoo foo", "5-8"},
        {"\\Boo", "oo foo", "4-6"},
        {"o\\b", "foo bar", "2-3"},
        {"\\b", "  ", ""},
        {"\\B", "ab", "1-1"},
        // classes are ASCII only; NUL is an ordinary byte
        {"\\w+", std::string("\xe9" "ab_9-", 6), "1-5"},
        {"\\W", std::string("ab\xe9", 3), "2-3"},
        {"\\s\\S", "a \t\x0b" "b", "3-5"},
        {".", std::string("\0", 1), "0-1"},
        {"[^a]", std::string("a\0", 2), "1-2"},
        {"\\S", std::string("\0", 1), ""},
        {"x\\S+", std::string("x\0\0y z", 6), "0-4"},
        {"\\S+", std::string("\0a", 2), "1-2"},  // a count takes NUL, but no match starts at it
        {"a\\0b", std::string("xa\0b", 4), "1-4"},
        {"[\\d]+", "ab1234c", "2-6"},
        // counts
        {"a{2,3}", "a aa aaaa", "2-4"},
        {"a{2,0}", "aaaa", ""},
        {"\\d{3}", "12 1234", "3-6"},  // a count at the end stops at its maximum
        {"x{0,2}y", "xxxy", "1-4"},
        {"(ab){2}", "ababab", "0-4 2-4 +1"},
        {"(ab){1,2}c", "abababc", "2-7 4-6 +1"},
        {"(ab){0,2}c", "c", "0-1 _ +0"},
        {"((a){3}){2}", "aaaaaaa", "0-6 3-6 5-6 +2"},
        {"((a){2}){2}", "aaa", ""},
        // alternation and groups: the last iteration is recorded
        {"(a)*b", "aaab", "0-4 2-3 +1"},
        {"(a)|b", "b", "0-1 _ +0"},
        {"(a)|(b)", "b", "0-1 _ 0-1 +2"},
        {"(a|ab)(c|bcd)(d*)", "abcd", "0-4 0-1 1-4 4-4 +3"},
        // back-references
        {"(a+)b\\1", "aabaa", "0-5 0-2 +1"},
        {"(a)\\2", "aa", ""},
        {"(.)\\1", "abccd", "2-4 2-3 +1"},
        // a failed fourth iteration left the working start at 3: \1 is empty there
        {"(a|b)*\\1", "abb", "0-3 2-3 +1"},
        {"\\8", "x", ""},
    };
    for (auto &c : cases) {
        MultilineScope ml(c.multiline);
        REGEXP *r = compile(c.pat, c.fold);
        std::string subject = c.subject;
        EXPECT_EQ(spans(r, subject), c.spans) << "/" << c.pat << "/ on \"" << c.subject << "\" fold " << c.fold
                                              << " $* " << c.multiline;
        rx_free(r);
    }
}

TEST(RegexMatch, SearchStartInsideTheSubject) {
    struct { const char *pat; size_t from; int min_end; int multiline; const char *spans; } cases[] = {
        // an empty match at the search start is refused with a minimum end of 1
        {"x*", 0, 1, 0, "1-1"},
        {"x*", 0, 0, 0, "0-0"},
        // the byte before the search start: a newline counts only under $*
        {"^b", 2, 0, 0, ""},
        {"^b", 2, 0, 1, "2-3"},
        {"\\bb", 2, 0, 0, "2-3"},
        {"a\\Bb", 0, 0, 0, ""},
        {"\\Bb", 3, 0, 0, "3-4"},
    };
    for (auto &c : cases) {
        MultilineScope ml(c.multiline);
        REGEXP *r = compile(c.pat);
        std::string subject = c.from == 3 ? "a\nbb" : "a\nbc";
        if (std::string(c.pat) == "x*") subject = "abc";
        EXPECT_EQ(spans(r, subject, c.from, c.min_end), c.spans) << c.pat << " from " << c.from;
        rx_free(r);
    }
}

// What a search leaves for the match variables, matched or not: the spans
// as spans() gives them, with the positions of an earlier match (planted
// here as 0-0 and +9) where the search left them standing.
std::string state_after(REGEXP *r, std::string &subject, size_t from) {
    char *base = subject.data();
    for (int i = 0; i <= r->nparens; i++) r->start_ptrs[i] = r->end_ptrs[i] = base;
    r->last_paren = 9;
    int found = rx_exec(r, base + from, base + subject.size(), base, 0, nullptr, 1);
    std::string out = found ? "match" : "none";
    for (int i = 0; i <= r->nparens; i++) {
        out += ' ';
        if (!r->start_ptrs[i] || !r->end_ptrs[i]) out += "_";
        else out += std::to_string(r->start_ptrs[i] - base) + "-" + std::to_string(r->end_ptrs[i] - base);
    }
    return out + " +" + std::to_string(r->last_paren);
}

// Skipping the positions where no match can begin never changes what a
// search leaves: every pattern, subject and search start gives the same
// state with the scan paths, with the first-byte sets alone, and with
// neither (every position tried).
TEST(RegexMatch, PositionFiltersSkipNoMatch) {
    const char *const patterns[] = {
        "a|b", "ab|cd", " 5[0-9][0-9] |POST \\/api\\/v2\\/", "a?b", "a*b|c", "(a|b)c", "x{0,2}y|z",
        "a{0,0}b|q", "a{2,3}|x", "[^a]b|a", "[^x-z]b|c", "[a-c]+d|z", "\\bab|c", "\\Bb|x", "(\\bx|y)z",
        "\\w+|-", "\\W|a", "\\s|x", "\\S+|\\s", "\\S|q", "\\d|x", "\\D|1", ".|x", ".b|\\n", "(a|b)\\1|c",
        "^a|b", "^a|^b", "a$|b", "$|a", "x*$|y", "(ab)*c|d", "(ab)+c|d", "((a)|b)?c|z", "a\\nb|c",
        "AB|cd", "[A-C]x|Q", "\\x41|b", "(A|b)+|\\.", "(a)|\\1x", "a|", "|a", "(|a)b",
        // second bytes: counts, literals, $ and lengths of one
        "a?bc|de", "x*y[0-1]|w\\d", "a+b|cd", "a{2}|b{1,3}c", "(\\bx|y)z", "a$|bc", "$x|ab", "(a)\\1|b",
        "ab?|c", "a.c|x", "\\d\\s|q", "(ab|c)d|e", "a\\b|b", "x{0,1}yz|w", "[a-c]{2,}|zz", "ab|$\\n.",
        // scan paths: keys far into a path, NUL keys, fixed counts, many paths
        "(foo|bar)baz", "abcdefghijk|x", "x{2}y|z", "a{2,5}b|c", ".q|\\dz", "^x|\\by$|(z)", "(ab)+c|q",
        "\\0a|b\\0", "(x|y)(1|2)(a|b)", ".......z|q", "b$|ab\\n", "(ab){2}|(c|d)e", "[^\\x00-\\xff]x|yy",
    };
    std::vector<std::string> subjects = {
        "", "a", "b", "ab cd", "xxab\nb a", "POST /api/v2/x 503 ", "GET /api/v2/ 404 ", "AbCd aB",
        "12 x-z\tq", std::string("a\0b\0 ", 5), "\n\na\n", "aaab", "abab c", "yyz xz", "zzzc", "-_- b",
        "Q QxAx", "BBx.", "xxxy", "aaxbbc\n", "a\nbc\n", "wx w1y0 y1", "bbbc ab", "aa b bc cd e",
        "1 2\tq", "a-b+", "abccz", "x\nyz",
        "2026-06-16 15:18:26 host058 POST /api/v2/eddaee/43918 503 18605 9.317\n",
        "foobaz barbaz fobaz abcdefghijk xxy y2a 1b ababababc b\nab\nq",
    };
    // Every needle at every offset of a longer subject: the blocks of the
    // walk, their boundaries and the copied tail all get each of them.
    for (const char *needle : {"cd", " 503 ", "POST /api/v2/", "barbaz", "abcdefgh", "y2b", "abababc", "ab\n"})
        for (size_t at = 0; at <= 72; at += 3) subjects.push_back(std::string(at, '-') + needle + "--");
    int scanned = 0, filtered = 0;
    for (const char *pat : patterns)
        for (int fold = 0; fold <= 1; fold++) {
            REGEXP *r = compile(pat, fold);
            ASSERT_EQ(r->start_class, nullptr) << pat;  // its bytes are the class's, not optional
            uint8_t *first = r->first_bytes;
            RX_SCAN *scan = r->scan;
            scanned += scan != nullptr;
            filtered += first != nullptr;
            for (int multiline = 0; multiline <= 1; multiline++) {
                MultilineScope ml(multiline);
                for (const std::string &subject : subjects)
                    for (size_t from = 0; from <= subject.size(); from++) {
                        std::string text = subject;
                        std::string found[3];
                        for (int filters = 0; filters < 3; filters++) {
                            r->scan = filters == 0 ? scan : nullptr;
                            r->first_bytes = filters < 2 ? first : nullptr;
                            found[filters] = state_after(r, text, from);
                        }
                        EXPECT_EQ(found[0], found[2]) << "scan: /" << pat << "/ on \"" << subject << "\" from "
                                                      << from << " fold " << fold << " $* " << multiline;
                        EXPECT_EQ(found[1], found[2]) << "first bytes: /" << pat << "/ on \"" << subject
                                                      << "\" from " << from << " fold " << fold << " $* " << multiline;
                    }
            }
            r->scan = scan;
            r->first_bytes = first;
            rx_free(r);
        }
    // the table mostly exercises the filters
    EXPECT_GT(scanned, 50);
    EXPECT_GT(filtered, 70);
}

// A program that is one count of a one-byte node is attempted as that count
// alone; every search finds with it what the node program finds.
TEST(RegexMatch, LoneCountAttempts) {
    struct { const char *pat; bool lone; } cases[] = {
        {"\\d+", true}, {"[a-c]*", true}, {"x{2,3}", true}, {"a+", true}, {".*", true}, {"\\S{0,2}", true},
        {"\\W{2}", true}, {"b{2,0}", true}, {"\\s*", true},
        {"(a)+", false}, {"\\d+x", false}, {"a|b+", false}, {"^\\d+", false}, {"\\d+$", false}, {"ab+", false},
        {"", false}, {"a", false},
    };
    const std::string subjects[] = {"", "a", "ab12 345x", "aaa\nbbb", std::string("x\0\0 y", 5), "  \t", "cab aaab"};
    for (auto &c : cases) {
        REGEXP *r = compile(c.pat);
        EXPECT_EQ(r->lone_count != nullptr, c.lone) << c.pat;
        uint8_t *lone = r->lone_count;
        for (int multiline = 0; multiline <= 1; multiline++) {
            MultilineScope ml(multiline);
            for (const std::string &subject : subjects)
                for (size_t from = 0; from <= subject.size(); from++)
                    for (int min_end = 0; min_end <= 1; min_end++) {
                        std::string text = subject;
                        r->lone_count = lone;
                        std::string with = spans(r, text, from, min_end);
                        r->lone_count = nullptr;
                        EXPECT_EQ(with, spans(r, text, from, min_end))
                            << "/" << c.pat << "/ on \"" << subject << "\" from " << from << " min end " << min_end;
                    }
        }
        r->lone_count = lone;
        rx_free(r);
    }
}

// A boundary start class walks from where the must string puts the first
// attempt; its word state comes from the byte before that position.
TEST(RegexMatch, BoundaryWalkAfterTheMustString) {
    REGEXP *r = compile("\\bfoo");
    std::string subject = "a foo bar";
    EXPECT_EQ(spans(r, subject, 1), "2-5");
    rx_free(r);
}

// The must string's counter: +1 when it rejects a subject, -1 when found
// without a fixed offset; below 0 the string is dropped for good.
TEST(RegexMatch, MustStringCounter) {
    REGEXP *r = compile("\\d+x");
    ASSERT_NE(r->must_string, nullptr);
    std::string miss = "123", hit = "12x";
    EXPECT_EQ(spans(r, miss), "");
    EXPECT_EQ(r->must_string->num.counter, 101);
    for (int i = 0; i < 101; i++) ASSERT_EQ(spans(r, hit), "0-3");
    EXPECT_EQ(r->must_string->num.counter, 0);
    EXPECT_EQ(spans(r, hit), "0-3");
    EXPECT_EQ(r->must_string, nullptr);
    EXPECT_EQ(spans(r, hit), "0-3");
    EXPECT_EQ(spans(r, miss), "");
    rx_free(r);

    // A fixed offset: attempts start at the found position minus must_back,
    // and the counter is left alone.
    r = compile("x.abc");
    EXPECT_EQ(r->must_back, 2);
    std::string s = "xyz xqabc";
    EXPECT_EQ(spans(r, s), "4-9");
    EXPECT_EQ(r->must_string->num.counter, 100);
    rx_free(r);

    // A must string that ends the pattern before $ is looked for at the end.
    r = compile("a(bc|de)fgh$");
    std::string at_end = "adefgh\n", inside = "adefghx";
    EXPECT_EQ(spans(r, at_end), "0-6 1-3 +1");
    EXPECT_EQ(spans(r, inside), "");
    EXPECT_EQ(r->must_string->num.counter, 100);  // one found (-1), one missing (+1)
    rx_free(r);
}

TEST(RegexMatch, PositionsSurviveChangesToTheSubject) {
    REGEXP *r = compile("(b+)");
    std::string subject = "abbc";
    char *base = subject.data();
    ASSERT_TRUE(rx_exec(r, base, base + 4, base, 0, nullptr, 0));
    ASSERT_NE(r->subject_copy, nullptr);
    subject.assign("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz");  // the caller's text changes
    EXPECT_EQ(std::string(r->start_ptrs[1], r->end_ptrs[1]), "bb");
    EXPECT_EQ(std::string(r->subject_begin, r->start_ptrs[0]), "a");
    EXPECT_EQ(std::string(r->end_ptrs[0], r->subject_end), "c");

    // Matching again inside the REGEXP's own copy keeps that copy.
    char *copy = r->subject_copy;
    ASSERT_TRUE(rx_exec(r, copy + 1, copy + 4, copy, 1, nullptr, 0));
    EXPECT_EQ(r->subject_copy, copy);
    rx_free(r);

    // Folding: $& is the caller's text, not the folded copy.
    for (int keep : {0, 1}) {
        r = compile("AB", 1);
        std::string s = "xAb";
        char *b = s.data();
        ASSERT_TRUE(rx_exec(r, b, b + 3, b, 0, nullptr, keep));
        EXPECT_EQ(std::string(r->start_ptrs[0], r->end_ptrs[0]), "Ab") << keep;
        EXPECT_EQ(r->start_ptrs[0] == b + 1, keep == 1);
        rx_free(r);
    }
}

TEST(RegexMatch, StudiedSubjectUsesTheStudyTables) {
    std::string text = "the cat sat on the doormat";
    STR *subject = str_from_text(text.data(), static_cast<uint32_t>(text.size()));
    int16_t first[256], next[64];
    for (auto &f : first) f = -1;
    for (int p = static_cast<int>(text.size()) - 1; p >= 0; p--) {
        uint8_t c = static_cast<uint8_t>(text[static_cast<size_t>(p)]);
        next[p] = static_cast<int16_t>(first[c] >= 0 ? first[c] - p : -p);
        first[c] = static_cast<int16_t>(p);
    }
    study_first = first;
    study_next = next;
    study_capacity = 64;
    REGEXP *r = compile("\\w+mat");
    EXPECT_TRUE(rx_exec(r, subject->buf, subject->buf + subject->length, subject->buf, 0, subject, 1));
    EXPECT_EQ(r->start_ptrs[0] - subject->buf, 19);
    rx_free(r);
    r = compile("\\w+rat");
    EXPECT_FALSE(rx_exec(r, subject->buf, subject->buf + subject->length, subject->buf, 0, subject, 1));
    rx_free(r);
    study_first = study_next = nullptr;
    study_capacity = -1;
    str_release(subject);
}

TEST(RegexMatchDeath, DeepBacktrackingEndsInStackOverflow) {
    REGEXP *r = compile("(a|b)*c");
    std::string subject(4000000, 'a');
    subject += 'c';
    EXPECT_EXIT(
        {
            dup2(2, 1);  // the message goes to standard output
            rx_exec(r, subject.data(), subject.data() + subject.size(), subject.data(), 0, nullptr, 1);
        },
        ::testing::ExitedWithCode(1), "Stack overflow!\r\n");
    rx_free(r);
}

TEST(RegexMatchDeath, BrokenProgramsAndArguments) {
    std::string s = "aa";
    char *b = s.data();
    EXPECT_DEATH(rx_exec(nullptr, b, b + 2, b, 0, nullptr, 1), "NULL regexp parameter");
    REGEXP *r = compile("ab");
    rx_program(r)[0] = 0;
    EXPECT_DEATH(rx_exec(r, b, b + 2, b, 0, nullptr, 1), as_regex("/ab/: corrupted regexp program"));
    rx_free(r);
    r = compile("a\\1{2}");  // a count over a back-reference cannot be counted
    EXPECT_DEATH(rx_exec(r, b, b + 2, b, 0, nullptr, 1), as_regex("internal regexp foulup"));
    rx_free(r);
    r = compile("\\1{2}");  // nor when the count is the whole program
    ASSERT_NE(r->lone_count, nullptr);
    EXPECT_DEATH(rx_exec(r, b, b + 2, b, 0, nullptr, 1), as_regex("/\\1{2}/: internal regexp foulup"));
    rx_free(r);
    r = compile("a.");
    rx_program(r)[11] = 99;  // the ANY node
    EXPECT_EXIT(
        {
            dup2(2, 1);
            rx_exec(r, b, b + 2, b, 0, nullptr, 1);
        },
        ::testing::ExitedWithCode(255), "b 4\n.*regexp memory corruption");
    rx_free(r);
}
