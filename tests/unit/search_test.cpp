#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include "values/search.h"
#include "values/magic.h"
#include "compiler/lex/toke.h"

namespace {

STR *constant(const std::string &text, int fold, uint8_t extra_flags = 0) {
    STR *c = str_from_text(text.data(), static_cast<uint32_t>(text.size()));
    bm_build(c, fold);
    c->flags |= extra_flags;
    return c;
}

// Position of bm_find's result in the subject, -1 for none.
long find_in(const std::string &subject, STR *c) {
    std::string s = subject;
    char *at = bm_find(s.data(), s.data() + s.size(), c);
    return at ? at - s.data() : -1;
}

// Study tables for one text, as study builds them; none_is_zero selects the
// other encoding of "no next occurrence".
struct Studied {
    int16_t first[256];
    int16_t next[512];
    STR *subject;
    Studied(const std::string &text, bool none_is_zero = false) {
        subject = str_from_text(text.data(), static_cast<uint32_t>(text.size()));
        for (auto &f : first) f = -1;
        for (int p = static_cast<int>(text.size()) - 1; p >= 0; p--) {
            uint8_t c = static_cast<uint8_t>(text[static_cast<size_t>(p)]);
            next[p] = static_cast<int16_t>(first[c] >= 0 ? first[c] - p : (none_is_zero ? 0 : -p));
            first[c] = static_cast<int16_t>(p);
        }
        study_first = first;
        study_next = next;
        study_capacity = 512;
    }
    ~Studied() {
        study_first = study_next = nullptr;
        study_capacity = -1;
        str_release(subject);
    }
    long find(STR *c) {
        char *at = study_find(subject, c);
        return at ? at - subject->buf : -1;
    }
};

}  // namespace

TEST(Search, SkipTableAndRarestByte) {
    STR *c = constant("abcab", 0);
    uint8_t *t = bm_table(c);
    EXPECT_EQ(t['b'], 0);
    EXPECT_EQ(t['a'], 1);
    EXPECT_EQ(t['c'], 2);
    EXPECT_EQ(t['x'], 5);
    EXPECT_EQ(t[0], 5);
    EXPECT_EQ(bm_rare_byte(c), 'b');
    EXPECT_EQ(bm_rare_pos(c), 1);
    EXPECT_TRUE(c->flags & SF_SKIPTAB);
    EXPECT_FALSE(c->flags & SF_FOLDTAB);
    EXPECT_EQ(c->buf[5], 0);
    str_release(c);

    // Folded: both cases get the smaller distance; a position ranks by the
    // commoner of its two cases.
    c = constant("Abxa", 1);
    t = bm_table(c);
    EXPECT_EQ(t['a'], 0);
    EXPECT_EQ(t['A'], 0);
    EXPECT_EQ(t['x'], 1);
    EXPECT_EQ(t['X'], 1);
    EXPECT_EQ(t['b'], 2);
    EXPECT_TRUE(c->flags & SF_FOLDTAB);
    EXPECT_EQ(bm_rare_byte(c), 'x');  // x/X 226 against b/B 227, a/A 248
    EXPECT_EQ(bm_rare_pos(c), 2);
    str_release(c);

    EXPECT_EQ(freq_table[' '], 255);
    EXPECT_EQ(freq_table['e'], 255);
    EXPECT_EQ(freq_table['\n'], 250);
    EXPECT_EQ(freq_table[0], 1);
    EXPECT_EQ(freq_table[0xFF], 133);
    EXPECT_EQ(fold_table['a'], 'A');
    EXPECT_EQ(fold_table['Z'], 'z');
    EXPECT_EQ(fold_table['['], '[');
}

// A constant of 256 bytes or more: skips are held in bytes, never larger
// than the true distance, and the rarest position is kept in full.
TEST(Search, LongConstants) {
    std::string text(300, 'e');
    text[280] = 'J';  // the rarest byte, beyond 255
    text[10] = 'z';   // 289 from the end: the skip is limited to 255
    STR *c = constant(text, 0);
    EXPECT_EQ(bm_table(c)['z'], 255);
    EXPECT_EQ(bm_table(c)['x'], 255);
    EXPECT_EQ(bm_rare_byte(c), 'J');
    EXPECT_EQ(bm_rare_pos(c), 280);
    std::string subject = std::string(1000, 'e') + text + "ee";
    EXPECT_EQ(find_in(subject, c), 1000);
    Studied st(std::string(100, 'e') + text);
    EXPECT_EQ(st.find(c), 100);
    str_release(c);
}

TEST(Search, SkipTableScan) {
    struct { const char *constant; int fold; uint8_t flags; std::string subject; long at; int multiline = 0; } cases[] = {
        {"abcab", 0, 0, "xxabcabyy", 2},
        {"abcab", 0, 0, "abcaabcab", 4},
        {"abcab", 0, 0, "abca", -1},
        {"aaa", 0, 0, "aabaaa", 3},
        {"ABC", 1, 0, "xxabc", 2},
        {"abc", 1, 0, "xxAbC", 2},
        {"abc", 0, 0, std::string("a\0abc", 5), 2},
        // anchored at the end (or before a final newline) unless $* is set
        {"end", 0, SF_TAIL, "the end", 4},
        {"end", 0, SF_TAIL, "the end\n", 4},
        {"end", 0, SF_TAIL, "the ending", -1},
        {"end", 0, SF_TAIL, "the ending", 4, 1},
        {"end", 0, SF_TAIL, "end\n\n", -1},
        {"end\n", 0, SF_TAIL, "end\n", 0},
        {"END", 1, SF_TAIL, "the end\n", 4},
        {"END", 1, SF_TAIL, "end end.", -1},
        {"end", 0, SF_TAIL, "nd", -1},
    };
    for (auto &c : cases) {
        mg_multiline = static_cast<int16_t>(c.multiline);
        STR *k = constant(c.constant, c.fold, c.flags);
        EXPECT_EQ(find_in(c.subject, k), c.at) << c.constant << " in " << c.subject;
        str_release(k);
    }
    mg_multiline = 0;

    // Without a skip table: the plain search.
    STR *plain = str_from_text("cab", 3);
    EXPECT_EQ(find_in("abcab", plain), 2);
    str_release(plain);
}

// Every constant of one to four bytes over a small alphabet (a letter in
// both cases, a digit, a space) against every subject of up to six bytes: the first occurrence, as a byte-by-byte comparison finds it, with
// and without folding. Short constants go by their rarest byte, longer ones
// by the skip table; both must give the same answer.
TEST(Search, ShortAndLongConstantsAgreeWithPlainComparison) {
    const char alphabet[] = {'a', 'A', '5', ' '};
    constexpr int kLetters = 4;
    auto all = [&](int length, auto &&each) {
        std::string t(static_cast<size_t>(length), 'a');
        long total = 1;
        for (int i = 0; i < length; i++) total *= kLetters;
        for (long k = 0; k < total; k++) {
            long v = k;
            for (int i = 0; i < length; i++, v /= kLetters) t[static_cast<size_t>(i)] = alphabet[v % kLetters];
            each(t);
        }
    };
    auto plain = [](const std::string &subject, const std::string &sought, bool fold) -> long {
        for (size_t at = 0; at + sought.size() <= subject.size(); at++) {
            size_t i = 0;
            while (i < sought.size() &&
                   (fold ? fold_table[static_cast<uint8_t>(subject[at + i])] == static_cast<uint8_t>(sought[i]) ||
                               subject[at + i] == sought[i]
                         : subject[at + i] == sought[i]))
                i++;
            if (i == sought.size()) return static_cast<long>(at);
        }
        return -1;
    };
    long checked = 0;
    for (int fold = 0; fold <= 1; fold++)
        for (int n = 1; n <= 4; n++)
            all(n, [&](const std::string &sought) {
                STR *c = constant(sought, fold);
                for (int m = 0; m <= 6; m++)
                    all(m, [&](const std::string &subject) {
                        long want = plain(subject, sought, fold != 0);
                        long got = find_in(subject, c);
                        if (got != want) {
                            ADD_FAILURE() << "fold " << fold << " constant [" << sought << "] subject [" << subject
                                          << "]: " << got << " for " << want;
                        }
                        checked++;
                    });
                str_release(c);
            });
    EXPECT_GT(checked, 0);
}

TEST(Search, StudySearch) {
    for (bool none_is_zero : {false, true}) {
        Studied st("xxabcabyy abcab", none_is_zero);
        STR *c = constant("abcab", 0);
        EXPECT_EQ(st.find(c), 2) << none_is_zero;
        str_release(c);
        c = constant("aby", 0);  // rarest byte 'b' at 1: tried at 2, then found at 5
        EXPECT_EQ(st.find(c), 5);
        str_release(c);
        c = constant("abz", 0);  // its rarest byte never occurs
        EXPECT_EQ(st.find(c), -1);
        str_release(c);
        c = constant("cabq", 0);
        EXPECT_EQ(st.find(c), -1);
        str_release(c);
        c = constant("b yy", 0);  // runs into the end of the subject
        EXPECT_EQ(st.find(c), -1);
        str_release(c);
        c = constant("abC", 1);
        EXPECT_EQ(st.find(c), 2);
        str_release(c);
    }
}

TEST(Search, PlainSearchesAndCopies) {
    const char *h = "hello world";
    EXPECT_EQ(text_find(h, "o w"), h + 4);
    EXPECT_EQ(text_find(h, ""), h);
    EXPECT_EQ(text_find(h, "world!"), nullptr);
    EXPECT_EQ(text_find_counted(h, h + 11, "o", "o" + 1), h + 4);
    EXPECT_EQ(text_find_counted(h, h + 11, "", "" + 0), h);
    EXPECT_EQ(text_find_counted(h, h + 7, "wor", "wor" + 3), nullptr);
    EXPECT_EQ(text_find_last(h, h + 11, "o", "o" + 1), h + 7);
    EXPECT_EQ(text_find_last(h, h + 11, "", "" + 0), h + 11);
    EXPECT_EQ(text_find_last(h, h + 11, "he", "he" + 2), h);
    EXPECT_EQ(text_find_last(h, h + 1, "he", "he" + 2), nullptr);

    char dest[16];
    int n = -1;
    const char src[] = "a\\\"b\"";
    EXPECT_EQ(text_copy_until(dest, src, src + 5, '"', &n), src + 4);
    EXPECT_EQ(std::string(dest, 3), "a\"b");
    EXPECT_EQ(n, 3);
    const char src2[] = "x\\\\\"y";  // x, two backslashes, then the delimiter
    EXPECT_EQ(text_copy_until(dest, src2, src2 + 5, '"', &n), src2 + 3);
    EXPECT_STREQ(dest, "x\\\\");

    char *d = text_dup_counted("a\0b", 3);
    EXPECT_EQ(0, memcmp(d, "a\0b\0", 4));
    free(d);

    char *buf = nullptr;
    int16_t cap = 0;
    buf_grow(&buf, &cap, 10);
    EXPECT_EQ(cap, 10);
    char *same = buf;
    buf_grow(&buf, &cap, 4);
    EXPECT_EQ(buf, same);
    EXPECT_EQ(cap, 10);
    buf_grow(&buf, &cap, 300);
    EXPECT_EQ(cap, 300);
    free(buf);
}
