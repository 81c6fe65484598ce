/*
 * Checks the STR value record, which can hold a text, a number or both, by calling its functions
 * and then looking at both the results and the raw fields. Values are built from texts or numbers,
 * changed, read back through text_of and released by hand, except temporaries, which are freed by
 * cutting the temporaries stack back to a saved floor. The tests run in one process and share the
 * pool of released records, tmps_top, opt_warn, plat_errno and the symbol tables, so a test that
 * changes a setting puts it back. Cases that must end the run are death tests, so that only a
 * child process exits.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <string>
#include "values/str.h"
#include "values/messages.h"
#include "values/stab.h"
#include "platform/platform.h"

namespace {

// str_text must run first, in its own statement: for a value holding only a number it builds the
// text, and s->length is right only after that. Taking the length from the record rather than from
// a NUL keeps texts with embedded NUL bytes whole.
std::string text_of(STR *s) {
    char *t = str_text(s);
    return std::string(t, s->length);
}

// The length is passed on, so a std::string with NUL bytes arrives complete. The caller owns the
// result and has to release it.
STR *make(const std::string &t) { return str_from_text(t.data(), static_cast<uint32_t>(t.size())); }

TEST(StrTruth, OnlyEmptyAndZeroTextsAreFalse) {
    // The explicit len is what tells "" from "\0": the first is empty and false, the second is one
    // NUL byte and true. Only the single byte "0" is false besides the empty text, so "00" and "
    // 0" are true although they read as zero.
    struct { const char *text; uint32_t len; int truth; } cases[] = {
        {"", 0, 0}, {"0", 1, 0}, {"00", 2, 1}, {"0.0", 3, 1}, {" 0", 2, 1},
        {"\x80", 1, 1}, {"a", 1, 1}, {"\0", 1, 1},
    };
    for (auto &c : cases) {
        STR *s = str_from_text(c.text, c.len);
        EXPECT_EQ(str_truth(s), c.truth) << '"' << std::string(c.text, c.len) << '"';
        str_release(s);
    }
    // Numbers are judged by value, so 0.0 is false here while the text "0.0" in the table above is
    // true.
    STR *zero = str_from_number(0.0);
    STR *half = str_from_number(0.5);
    EXPECT_EQ(str_truth(zero), 0);
    EXPECT_EQ(str_truth(half), 1);
    EXPECT_EQ(str_truth(&str_undef_value), 0);
}

TEST(StrNumber, TextFormUsesTwentySignificantDigits) {
    // Twenty digits show more than a double holds, so 0.1 reveals its binary neighbour while 0.5,
    // which is exact, stays short. 1e21 has 22 digits before the point and therefore takes the
    // exponent form.
    struct { double n; const char *text; } cases[] = {
        {3, "3"}, {0.5, "0.5"}, {1e21, "1e+21"}, {0.1, "0.10000000000000000555"},
        {-2.25, "-2.25"}, {1e15, "1000000000000000"},
    };
    for (auto &c : cases) {
        STR *s = str_from_number(c.n);
        EXPECT_EQ(text_of(s), c.text);
        EXPECT_TRUE(s->num_ok && s->flags) << "both forms stay valid";
        str_release(s);
    }
}

// Whole numbers take a shorter way to text than "%.20g": the same text on
// both sides of every bound of that way.
TEST(StrNumber, WholeNumbersReadAsTwentySignificantDigits) {
    const double big = 9007199254740992.0;  // 2**53
    // The expected text comes from snprintf, so odd inputs need no special rows: -0.0 must give
    // "-0", and the infinities and NaN whatever the host prints. 1e19 has twenty digits and is
    // written out, while 1e20 has twenty-one and switches to an exponent. big + 2 is used because
    // big + 1 has no double of its own.
    const double cases[] = {
        0.0, -0.0, 1, -1, 9, 10, -10, 99, 100, 65535, 65536, -32768, 2147483647.0, 2147483648.0,
        -2147483649.0, 4294967296.0, 1e15, -1e15, 123456789012345678.0, big - 1, big, big + 2, -(big - 1),
        -big, 1e19, 1e20, 1e21, -1e21, 0.5, -0.5, 1.0000000000000002, 2.5e-300, 4.9e-324,
        std::nextafter(big, 0.0), HUGE_VAL, -HUGE_VAL, std::nan(""),
    };
    for (double n : cases) {
        char want[64];
        snprintf(want, sizeof want, "%.20g", n);
        STR *s = str_from_number(n);
        EXPECT_EQ(text_of(s), want);
        str_release(s);
    }
}

TEST(StrNumber, ConvertingLeavesErrorNumberAlone) {
    // Any nonzero value will do as a marker. It is set back to 0 below so that later tests do not
    // inherit it.
    plat_errno = 2;
    STR *s = str_from_number(42);
    EXPECT_EQ(text_of(s), "42");
    EXPECT_EQ(plat_errno, 2);
    plat_errno = 0;
    str_release(s);
}

// Integers of up to 15 digits skip the host's conversion; longer ones and
// those with a fraction or exponent take it. Both give the same doubles.
TEST(StrNumber, IntegersReadExactly) {
    // Fifteen digits stay below 2**53, so such integers are exact. 9007199254740993 is 2**53 + 1,
    // which no double holds, so it must round just as strtod rounds it. "15e1" checks that what
    // follows the digits is looked at: it is 150, not 15.
    const char *texts[] = {"0", "7", "+42", "-42", "0042", "999999999999999", "-999999999999999",
                           "1234567890123456", "12345678901234567890", "9007199254740993", "12 ", "3x", "15.",
                           "15e1"};
    for (const char *t : texts) EXPECT_EQ(plat_atof(t), strtod(t, nullptr)) << t;
    // The sign needs its own check, because -0.0 == 0.0 and EXPECT_EQ would accept either.
    EXPECT_TRUE(std::signbit(plat_atof("-0")));
    EXPECT_TRUE(std::signbit(plat_atof(" -00")));
}

TEST(StrNumber, TextsReadAsNumbersByPrefix) {
    // The longest leading part that forms a number counts, after white space, and no such part
    // gives 0. "1e+" has no exponent digits, so it falls back to 1. "0x1A" stops at the x, and
    // "inf" and "nan" are plain words here, although strtod would accept all three.
    struct { const char *text; double n; } cases[] = {
        {"12abc", 12}, {"abc", 0}, {" 7", 7}, {"0x1A", 0}, {"inf", 0}, {"nan", 0},
        {" -3.5e2x", -350}, {"1e", 1}, {"1e+", 1}, {".5", 0.5}, {"5.", 5}, {"-", 0}, {"+.e3", 0},
        {"\t\n 2E-1", 0.2},
    };
    for (auto &c : cases) {
        EXPECT_DOUBLE_EQ(plat_atof(c.text), c.n) << c.text;
        STR *s = make(c.text);
        EXPECT_DOUBLE_EQ(str_number(s), c.n) << c.text;
        EXPECT_TRUE(s->flags) << "text stays valid";
        str_release(s);
    }
}

TEST(StrNumber, UndefinedValueReadsAsEmptyAndBecomesDefined) {
    STR *s = str_alloc(0);
    EXPECT_EQ(text_of(s), "");
    EXPECT_TRUE(s->flags) << "an undefined value read once is a defined empty text";
    str_release(s);
    EXPECT_STREQ(str_text(&str_undef_value), "");
    EXPECT_EQ(str_undef_value.flags, 0) << "the undef value never changes";
    EXPECT_EQ(str_number(&str_undef_value), 0.0);
    EXPECT_EQ(str_undef_value.num_ok, 0);
}

TEST(StrNumber, UninitializedWarningsUnderDashW) {
    // The six reads below give just two warnings, one for s and one for t: the first read of each
    // makes the form it asked for valid, so the second finds nothing to convert. opt_warn is
    // global and is cleared before the checks.
    opt_warn = 1;
    testing::internal::CaptureStderr();
    STR *s = str_alloc(0);
    str_number(s);                  // warns, and the number 0 is now valid
    str_number(s);                  // no conversion: no warning
    STR *t = str_alloc(0);
    str_text(t);                    // warns, and t is now a defined empty text
    str_text(t);
    str_text(&str_undef_value);     // the undef value never warns
    str_number(&str_undef_value);
    std::string err = testing::internal::GetCapturedStderr();
    opt_warn = 0;
    EXPECT_EQ(err, "Use of uninitialized variable.\nUse of uninitialized variable.\n");
    str_release(s);
    str_release(t);
}

TEST(StrIncrement, MagicAndNumericCases) {
    // Letters followed by digits step as a text, each place wrapping within its own kind and
    // carrying to the left. For "zZ9" the 9 becomes 0, Z becomes A, z becomes a, and the last
    // carry adds another a in front: "aaA0". Other shapes count as numbers: "a-b" reads as 0 and
    // gives "1", "9a" reads as 9 and gives "10".
    struct { const char *text; const char *after; } cases[] = {
        {"aa9", "ab0"}, {"Az", "Ba"}, {"zz", "aaa"}, {"Zz", "AAa"}, {"a9", "b0"},
        {"99", "100"}, {"09", "10"}, {"a", "b"}, {"zZ9", "aaA0"},
        {"-1", "0"}, {"3.5", "4.5"}, {"a-b", "1"}, {"9a", "10"},
    };
    for (auto &c : cases) {
        STR *s = make(c.text);
        str_increment(s);
        EXPECT_EQ(text_of(s), c.after) << c.text;
        str_release(s);
    }
}

TEST(StrIncrement, NumberReadFirstWins) {
    STR *s = make("aa9");
    str_number(s);  // the text was used as a number: its number counts now
    str_increment(s);
    EXPECT_EQ(text_of(s), "1");
    str_release(s);

    // An empty text has no place to step, so it turns into the number 1 and its text form is no
    // longer valid.
    STR *empty = make("");
    str_increment(empty);
    EXPECT_TRUE(empty->num_ok && !empty->flags);
    EXPECT_EQ(str_number(empty), 1);
    str_release(empty);

    STR *undef = str_alloc(0);
    str_increment(undef);
    EXPECT_EQ(str_number(undef), 1);
    str_release(undef);
}

TEST(StrIncrement, DecrementIsAlwaysNumeric) {
    // There is no text form of decrement: "aa" reads as 0 and becomes -1.
    STR *s = make("aa");
    str_decrement(s);
    EXPECT_EQ(str_number(s), -1);
    STR *u = str_alloc(0);
    str_decrement(u);
    EXPECT_EQ(str_number(u), -1);
    str_release(s);
    str_release(u);
    str_increment(&str_undef_value);
    EXPECT_EQ(str_undef_value.num_ok, 0);
}

TEST(StrCompare, UnsignedBytesAndLengths) {
    // Results are exactly -1, 0 or 1, not just a sign. "\x80" sorts above "a" because bytes
    // compare as unsigned; as signed chars the order would be reversed. When one text is the start
    // of the other, the shorter one is lower.
    struct { const char *a; const char *b; int cmp; } cases[] = {
        {"ab", "abc", -1}, {"abc", "ab", 1}, {"\x80", "a", 1}, {"abc", "abc", 0},
        {"", "", 0}, {"a", "", 1},
    };
    for (auto &c : cases) {
        STR *a = make(c.a), *b = make(c.b);
        EXPECT_EQ(str_compare(a, b), c.cmp) << c.a << " vs " << c.b;
        EXPECT_EQ(str_equal(a, b), c.cmp == 0) << c.a << " vs " << c.b;
        str_release(a);
        str_release(b);
    }
    // The undef value and a null pointer both compare as an empty text, so callers may pass
    // either.
    STR *empty = make(""), *x = make("x");
    EXPECT_EQ(str_compare(&str_undef_value, empty), 0);
    EXPECT_EQ(str_compare(&str_undef_value, x), -1);
    EXPECT_EQ(str_compare(x, nullptr), 1);
    EXPECT_EQ(str_equal(nullptr, empty), 1);
    EXPECT_EQ(str_equal(x, &str_undef_value), 0);
    STR *a = str_from_text("a\0b", 3), *c = str_from_text("a\0c", 3);
    EXPECT_EQ(str_compare(a, c), -1) << "NUL is an ordinary byte";
    for (STR *s : {empty, x, a, c}) str_release(s);
}

TEST(StrRelease, SmallBuffersStayWithTheRecord) {
    STR *small = str_alloc(0);
    // 127 is the largest capacity a released record keeps; the second half of the test shows that
    // 128 is freed. The fields can be read after str_release because the record itself stays in
    // the pool.
    str_reserve(small, 127);
    char *buf = small->buf;
    str_release(small);
    STR *again = str_alloc(0);
    ASSERT_EQ(again, small) << "newest released record comes back first";
    EXPECT_EQ(again->buf, buf);
    EXPECT_EQ(again->capacity, 127);
    EXPECT_EQ(again->state, SS_PLAIN);
    EXPECT_EQ(again->flags, 0);

    str_reserve(again, 128);
    str_release(again);
    EXPECT_EQ(again->buf, nullptr);
    EXPECT_EQ(again->capacity, 0);
    // Were the record put in the pool twice, two later str_alloc calls would hand the same record
    // to two owners.
    str_release(again);  // a second release changes nothing
    STR *next = str_alloc(0);
    EXPECT_EQ(next, again);
    EXPECT_NE(str_alloc(0), again) << "released once, handed out once";
}

TEST(StrRelease, FrontOffsetCountsTowardsTheKeptCapacity) {
    STR *s = str_alloc(0);
    str_set_text(s, std::string(100, 'x').c_str());
    ASSERT_LT(s->capacity, 128);
    str_reserve(s, 127);
    // Dropping 50 bytes moves buf forward and takes them off the capacity, 127 - 50 = 77. Release
    // has to undo both, or the record would keep a pointer into the middle of its allocation.
    str_drop_front(s, s->buf + 50);
    EXPECT_EQ(s->capacity, 77);
    char *start = s->buf - 50;
    str_release(s);
    EXPECT_EQ(s->buf, start);
    EXPECT_EQ(s->capacity, 127);
}

TEST(StrRelease, RarestBytePositionIsNoFrontOffset) {
    // With a skip table, state holds the rarest byte's position; position 1
    // must never be taken for a front offset once the table is gone.
    for (int replace = 0; replace < 3; replace++) {
        STR *s = make("xyz");
        s->flags |= SF_SKIPTAB;
        s->state = 1;
        s->num.front_offset = 1000;
        // Three ways to lose the skip table: a new text, a copy of nothing, and an append. Each
        // has to reset state as well, since front_offset holds a made-up 1000 that would otherwise
        // be subtracted from buf.
        if (replace == 0) str_set_text(s, "new");
        if (replace == 1) str_copy(s, nullptr);
        if (replace == 2) str_append_text(s, "+");
        EXPECT_EQ(s->state, SS_PLAIN) << replace;
        str_reserve(s, 200);  // a bogus offset would move the buffer out of bounds
        str_release(s);
    }
}

TEST(StrFrontOffset, DropsWithoutMovingAndMovesBackToGrow) {
    STR *s = make("abcdef");
    char *start = s->buf;
    str_drop_front(s, s->buf + 3);
    EXPECT_EQ(text_of(s), "def");
    EXPECT_EQ(s->buf, start + 3) << "no bytes move";
    EXPECT_EQ(s->state, SS_OFFSET);
    EXPECT_EQ(s->num.front_offset, 3);
    // Offsets add up, 3 + 1 = 4, always counted from the start of the allocation.
    str_drop_front(s, s->buf + 1);
    EXPECT_EQ(s->num.front_offset, 4);
    EXPECT_EQ(text_of(s), "ef");
    std::string more(200, 'g');  // more than any kept buffer holds
    str_append_text(s, more.c_str());
    EXPECT_EQ(text_of(s), "ef" + more);
    EXPECT_EQ(s->state, SS_PLAIN);
    EXPECT_EQ(s->buf[0], 'e') << "text is back at the allocation's start";
    str_release(s);

    // Growth after a front offset is generous: size + 10 * (size - length).
    STR *big = make(std::string(200, 'a'));
    // 200 bytes of text and the closing NUL.
    ASSERT_EQ(big->capacity, 201);
    str_drop_front(big, big->buf + 150);
    str_append_text(big, std::string(300, 'b').c_str());
    // After the drop 50 bytes remain, and 300 more with the NUL need 351. The capacity becomes 351
    // + 10 * 301 = 3361, which leaves room for a text that is repeatedly cut in front and added
    // to.
    EXPECT_EQ(big->capacity, 351 + 10 * (351 - 50));
    EXPECT_EQ(text_of(big), std::string(50, 'a') + std::string(300, 'b'));
    str_release(big);
}

TEST(StrFrontOffset, NumberReadMovesTextBack) {
    // The front offset is stored under num, so the text has to return to the start of its buffer
    // before a number can be kept there.
    STR *s = make("xx42");
    str_drop_front(s, s->buf + 2);
    EXPECT_EQ(str_number(s), 42);
    EXPECT_EQ(s->state, SS_PLAIN);
    EXPECT_EQ(text_of(s), "42");
    str_release(s);
}

TEST(StrFrontOffset, GenerousGrowthStaysWithinSixteenBits) {
    STR *s = str_alloc(0);
    str_set_text(s, std::string(20000, 'a').c_str());
    str_drop_front(s, s->buf + 19990);
    // Ten bytes are left, so the generous rule asks for 30000 + 10 * 29990 = 329900. That does not
    // fit the 16-bit capacity, and cutting it down to its low bits would leave 2220, less than was
    // requested. The result is held at 65535 instead.
    str_reserve(s, 30000);
    EXPECT_EQ(s->capacity, 65535);
    EXPECT_EQ(text_of(s), std::string(10, 'a'));
    str_release(s);
}

TEST(StrInsert, ReplacesRangesFromTheCheaperSide) {
    // When the replacement is shorter, the smaller side moves. In "abcdef" at 1,3 with "XY", one
    // byte lies before the range and two after, so the a slides right by one and buf starts one
    // byte later. At 3,2 with "X" the tail is shorter and moves left, leaving no offset. Equal or
    // longer replacements never leave an offset in these rows, even at position 0.
    struct { const char *text; uint32_t off, len; const char *bytes; const char *after; bool front_moved; } cases[] = {
        {"abcdef", 1, 1, "", "acdef", true},
        {"abcdef", 4, 1, "", "abcdf", false},
        {"abcdef", 0, 2, "", "cdef", true},
        {"abcdef", 0, 3, "X", "Xdef", true},
        {"abcdef", 1, 3, "XY", "aXYef", true},
        {"abcdef", 3, 2, "X", "abcXf", false},
        {"abcdef", 2, 2, "XY", "abXYef", false},
        {"abcdef", 2, 1, "XYZ", "abXYZdef", false},
        {"abcdef", 6, 0, "gh", "abcdefgh", false},
        {"abcdef", 0, 0, ">", ">abcdef", false},
        {"abcdef", 0, 6, "", "", true},
    };
    for (auto &c : cases) {
        STR *s = make(c.text);
        str_insert(s, c.off, c.len, c.bytes, static_cast<uint32_t>(strlen(c.bytes)));
        EXPECT_EQ(text_of(s), c.after) << c.text << " at " << c.off << "," << c.len;
        EXPECT_EQ(s->state == SS_OFFSET, c.front_moved) << c.after;
        // The closing NUL has to follow the text whichever side was moved.
        EXPECT_EQ(s->buf[s->length], '\0');
        str_release(s);
    }
}

TEST(StrInsert, BytesFromTheSameValue) {
    STR *s = make("abc");
    // The source bytes lie in the buffer that has to grow. If growth moves it, the old pointer is
    // stale, so the insertion must find the bytes again in the new place.
    str_insert(s, 3, 0, s->buf, 3);
    EXPECT_EQ(text_of(s), "abcabc");
    STR *t = make("hello");
    str_append_str(t, t);
    EXPECT_EQ(text_of(t), "hellohello");
    str_release(s);
    str_release(t);
}

TEST(StrInsertDeathTest, RangePastTheEndPanics) {
    // Offset 2 plus length 2 is 4, past the length of 3. An offset equal to the length with
    // nothing to replace is allowed, as the "gh" row above shows.
    EXPECT_EXIT({
        STR *s = make("abc");
        str_insert(s, 2, 2, "x", 1);
    }, testing::ExitedWithCode(255), "^panic: str_insert\\.\n$");
}

TEST(StrCopy, TemporaryGivesUpItsBuffer) {
    // Temporaries belong to the stack above this floor, so t and n are freed by tmps_free_above
    // and are missing from the release loop at the end.
    int16_t floor = tmps_top;
    STR *t = str_temp_copy(make("payload"));
    ASSERT_TRUE(t->flags & SF_TEMP);
    char *buf = t->buf;
    STR *a = str_alloc(0);
    str_copy(a, t);
    EXPECT_EQ(a->buf, buf) << "the buffer was taken, not copied";
    EXPECT_EQ(text_of(a), "payload");
    EXPECT_FALSE(a->flags & SF_TEMP);
    EXPECT_EQ(t->flags, 0);
    EXPECT_EQ(t->buf, nullptr);
    STR *b = str_alloc(0);
    str_copy(b, t);
    EXPECT_FALSE(b->flags || b->num_ok) << "a second copy of the temporary gives nothing";

    // Reading the text first gives n both forms. The copy to c takes the buffer and the text with
    // it, so the copy to d finds only the number.
    STR *n = str_from_number(5);
    str_text(n);
    str_make_temp(n);
    STR *c = str_alloc(0);
    str_copy(c, n);
    STR *d = str_alloc(0);
    str_copy(d, n);
    EXPECT_EQ(text_of(c), "5");
    EXPECT_TRUE(d->num_ok && !d->flags) << "only the number is left";
    EXPECT_EQ(str_number(d), 5);
    tmps_free_above(floor);
    EXPECT_EQ(tmps_top, floor);
    for (STR *s : {a, b, c, d}) str_release(s);
}

TEST(StrCopy, PlainCopyIsIndependentAndCarriesFrontOffsetSafely) {
    STR *src = make("abcdef");
    str_drop_front(src, src->buf + 2);
    STR *dst = make("old");
    str_copy(dst, src);
    EXPECT_EQ(text_of(dst), "cdef");
    EXPECT_NE(dst->buf, src->buf);
    // Changing the source afterwards proves that the two values share no buffer, even though src
    // was copied while it had a front offset of 2.
    str_set_text(src, "changed");
    EXPECT_EQ(text_of(dst), "cdef");
    str_copy(dst, nullptr);
    EXPECT_FALSE(dst->flags || dst->num_ok);
    str_release(src);
    str_release(dst);
}

TEST(StrCopy, ForgedGlobTextStaysText) {
    // A text that merely looks like a symbol's slot record is no glob.
    std::string forged("StB\0", 4);
    forged.resize(37, 'x');
    STR *src = make(forged);
    STR *dst = str_alloc(0);
    str_copy(dst, src);
    EXPECT_EQ(dst->link, nullptr);
    EXPECT_EQ(dst->is_glob, 0);
    str_release(src);
    str_release(dst);
}

TEST(StrCopy, GlobValueCopyGetsANameRecord) {
    // The symbol lookup needs the main package, which another test in the same process may already
    // have made.
    if (!sym_main_package) sym_make_main_package();
    STAB *glob = sym_glob_value(sym_lookup("globName", 1));
    STR *dst = str_alloc(0);
    str_copy(dst, glob);
    EXPECT_EQ(text_of(dst), "*main'globName") << "the copy's text is the printable name";
    ASSERT_NE(dst->link, nullptr);
    EXPECT_EQ(dst->link->magic_kind, 'X');
    EXPECT_EQ(dst->is_glob, GLOB_COPY);
    ASSERT_NE(sym_glob_record(dst), nullptr);
    EXPECT_EQ(sym_glob_record(dst)->scalar, stab_scalar(glob));
    // A copy of a copy gets a name record of its own, so either value can be released or
    // overwritten alone, while self in both still leads to the same symbol.
    STR *again = str_alloc(0);
    str_copy(again, dst);
    EXPECT_EQ(text_of(again), "*main'globName");
    EXPECT_NE(again->link, dst->link);
    EXPECT_EQ(sym_glob_record(again)->self, glob);
    str_set_text(dst, "plain");
    EXPECT_EQ(dst->is_glob, 0) << "setting a text makes a plain text";
    EXPECT_EQ(sym_glob_record(dst), nullptr);
    str_release(dst);
    str_release(again);
}

TEST(StrTakeOver, MovesContentsAndKeepsDestinationMagic) {
    STR *dst = make("old");
    str_attach_magic(dst, nullptr, 0, nullptr, 0);
    STR *mg = dst->link;
    STR *src = make("abcdef");
    // The front offset of src must not travel along as a bare pointer: dst ends up plain, with the
    // text "bcdef" and its own magic record untouched.
    str_drop_front(src, src->buf + 1);
    str_take_over(dst, src);
    EXPECT_EQ(text_of(dst), "bcdef");
    EXPECT_EQ(dst->link, mg);
    EXPECT_EQ(dst->state, SS_PLAIN);
    str_release(dst);
}

TEST(StrDuplicate, IndependentCopyAndFreedValues) {
    STR *s = make("dup me");
    str_attach_magic(s, nullptr, 'E', "KEY", 3);
    STR *d = str_duplicate(s);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(text_of(d), "dup me");
    EXPECT_NE(d->buf, s->buf);
    EXPECT_EQ(d->link, nullptr) << "releasing the copy must not release s's record";
    str_release(d);
    EXPECT_EQ(text_of(s->link), "KEY");
    str_release(s);
    EXPECT_EQ(str_duplicate(nullptr), nullptr);
    // s was released just above, yet its record can still be read and is marked as freed. That
    // mark is what str_duplicate reports; the null pointer before it returns null as well.
    testing::internal::CaptureStderr();
    EXPECT_EQ(str_duplicate(s), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "semi-panic: attempt to dup freed string.\n");
}

TEST(StrAppendUntil, BackslashesAndKeepList) {
    // A backslash before the delimiter is dropped and the delimiter is taken as text; a pair of
    // backslashes becomes one; before other characters it stays. Text without a delimiter is taken
    // to its end, including a lone final backslash. When the delimiter is itself a backslash, the
    // first one ends the text and no escape applies.
    struct { const char *in; char delim; const char *keep; const char *out; const char *rest; } cases[] = {
        {"ab/cd", '/', nullptr, "ab", "/cd"},
        {"a\\/b/c", '/', nullptr, "a/b", "/c"},
        {"a\\\\b/", '/', nullptr, "a\\b", "/"},
        {"a\\nb/", '/', nullptr, "a\\nb", "/"},
        {"a\\nb\\/x/", '/', "n", "a\\nb/x", "/"},
        {"tail\\", '/', nullptr, "tail\\", ""},
        {"no delim", '/', nullptr, "no delim", ""},
        {"a\\\\b\\", '\\', nullptr, "a", "\\\\b\\"},
    };
    for (auto &c : cases) {
        STR *s = str_alloc(0);
        char *in = const_cast<char *>(c.in);
        char *end = in + strlen(in);
        char *stop = str_append_until(s, in, end, c.delim, c.keep);
        EXPECT_EQ(text_of(s), c.out) << c.in;
        // The returned pointer stands on the delimiter, not after it, or at the end of the input
        // when there is none. The caller has to step over it.
        EXPECT_STREQ(stop, c.rest) << c.in;
        str_release(s);
    }
    char dummy[] = "x";
    EXPECT_EQ(str_append_until(&str_undef_value, dummy, dummy + 1, '/', nullptr), nullptr);
}

TEST(StrTemps, StackGrowsInStepsAndFreesDownToTheFloor) {
    int16_t floor = tmps_top;
    for (int k = 0; k < 300; k++) str_make_temp(str_from_number(k));
    EXPECT_EQ(tmps_top, floor + 300);
    EXPECT_GE(tmps_max, floor + 300);
    // tmps_top is the index of the newest entry, so the first of the 300 sits at floor + 1. It is
    // fetched before the cut and its state read afterwards, which works because released records
    // stay readable.
    STR *kept = tmps_list[floor + 1];
    tmps_free_above(floor);
    EXPECT_EQ(tmps_top, floor);
    EXPECT_EQ(kept->state, SS_FREED);
    // The undef value and null are handed back without being pushed, so the stack never frees the
    // static value.
    EXPECT_EQ(str_make_temp(&str_undef_value), &str_undef_value);
    EXPECT_EQ(str_make_temp(nullptr), nullptr);
    EXPECT_EQ(tmps_top, floor);
}

TEST(StrSize, LimitIsBelowSixtyFourKilobytes) {
    STR *s = str_alloc(0);
    std::string big(65534, 'q');
    // 65534 bytes and the closing NUL make 65535, the most a 16-bit capacity can hold.
    str_set_counted(s, big.data(), 65534);
    EXPECT_EQ(s->length, 65534);
    EXPECT_EQ(s->buf[65533], 'q');
    str_release(s);
}

TEST(StrSizeDeathTest, TooLargeEndsTheRun) {
    // One byte more needs 65536 with the NUL, and the message gives sizes in hexadecimal: 10000.
    // In the append below, 65000 + 600 + 1 = 65601, which is 10041.
    std::string big(65535, 'q');
    EXPECT_EXIT({
        STR *s = str_alloc(0);
        str_set_counted(s, big.data(), 65535);
    }, testing::ExitedWithCode(1), "^Allocation too large: 10000\n$");
    EXPECT_EXIT({
        STR *s = make(std::string(65000, 'a'));
        str_append_text(s, std::string(600, 'b').c_str());
    }, testing::ExitedWithCode(1), "^Allocation too large: 10041\n$");
}

TEST(StrUndef, StaticValueIsNeverChanged) {
    STR *u = &str_undef_value;
    // Each function that writes to a value is given the undef value as its target and has to leave
    // it alone, because it is one static record shared by all users. A release must not put it in
    // the pool either, or str_alloc could hand it out.
    str_set_text(u, "x");
    str_set_number(u, 3);
    str_append_text(u, "y");
    STR *src = make("z");
    str_copy(u, src);
    str_insert(u, 0, 0, "a", 1);
    str_take_over(u, src);
    str_release(u);
    EXPECT_EQ(u->flags, 0);
    EXPECT_EQ(u->num_ok, 0);
    EXPECT_EQ(u->buf, nullptr);
    EXPECT_EQ(u->state, 0);
    str_release(src);
}

TEST(StrUndef, FreesTheBufferFromItsStartAfterAFrontOffset) {
    STR *s = make(std::string(300, 'x'));
    // buf now points 120 bytes into the allocation, so str_undef has to step back before freeing.
    // Unlike a release, it leaves the record with its owner, who can give it a new text at once.
    str_drop_front(s, s->buf + 120);
    ASSERT_EQ(s->state, SS_OFFSET);
    str_undef(s);  // freeing the moved pointer would be caught by the sanitizer
    EXPECT_EQ(s->buf, nullptr);
    EXPECT_EQ(s->capacity, 0);
    EXPECT_EQ(s->length, 0);
    EXPECT_EQ(s->flags, 0);
    EXPECT_EQ(s->num_ok, 0);
    EXPECT_EQ(s->state, SS_PLAIN);
    str_set_text(s, "again");
    EXPECT_EQ(text_of(s), "again");
    str_release(s);
}

}  // namespace
