// Format pictures: the field records cut from picture lines, the values
// text kept for write, and the errors of an unfinished format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/tree/construct.h"
#include "compiler/lex/toke.h"
#include "values/stab.h"
#include "values/str.h"

namespace {

// Holds the text that the tokenizer's pointers run through. It outlives read_format, because
// callers look at *lex_pos after the call, and is released by the next read.
STR *source = nullptr;

// Points the tokenizer at an eval-style text (no stream) and reads a format.
FMTFIELD *read_format(const std::string &text) {
    if (!sym_main_package) sym_make_main_package();
    if (source) str_release(source);
    source = str_from_text(text.data(), static_cast<uint32_t>(text.size()));
    lex_linestr = source;
    // With nothing to refill from, a text that lacks its "." line ends as an unterminated format.
    lex_stream = nullptr;
    lex_pos = source->buf;
    lex_buf_end = source->buf + source->length;
    cmd_current->line = 1;
    return lex_read_format();
}

// A plain copy of one record, so that a whole chain can be compared with a table row and printed
// when it differs.
struct FIELD {
    int kind, width, decimals, fflags;
    std::string literal;
};

std::vector<FIELD> fields_of(FMTFIELD *f) {
    std::vector<FIELD> v;
    // A null chain, as from a text that is only ".", gives an empty vector. The literal is copied
    // by its length.
    for (; f; f = f->next)
        v.push_back({f->kind, f->width, f->decimals, f->fflags, std::string(f->literal, f->literal_len)});
    return v;
}

bool operator==(const FIELD &a, const FIELD &b) {
    return a.kind == b.kind && a.width == b.width && a.decimals == b.decimals && a.fflags == b.fflags &&
           a.literal == b.literal;
}
std::ostream &operator<<(std::ostream &o, const FIELD &f) {
    return o << "{" << f.kind << "," << f.width << "," << f.decimals << "," << f.fflags << ",\"" << f.literal << "\"}";
}

TEST(Format, FieldsOfPictureLines) {
    struct CASE {
        const char *text;
        std::vector<FIELD> expect;
    };
    // A record holds the literal text before its field, and kind 0 carries what is left at the
    // line's end. The width counts the leading sign: "@##.##" is 6 wide with 2 decimals. Trailing
    // dots count for "^" but not for "@", so "^<<<..." is 7 wide while "@.." is 1 wide and leaves
    // ".. end" as literal. A tilde becomes a space in the literal and shows up as a flag on the
    // line's last record.
    const CASE cases[] = {
        {"@<<< @>> @|||| @\n$a,$b,$c,$d\n.\n",
         {{1, 4, 0, 0, ""}, {2, 3, 0, 0, " "}, {3, 5, 0, 0, " "}, {1, 1, 0, 0, " "}, {0, 0, 0, 0, "\n"}}},
        {"x @##.## @### @.#\n$x, $y, $z\n.\n",
         {{5, 6, 2, 0x10, "x "}, {5, 4, 0, 0, " "}, {5, 3, 1, 0x10, " "}, {0, 0, 0, 0, "\n"}}},
        {"^<<<... ^..\n$t, $u\n.\n", {{1, 7, 0, 0x05, ""}, {1, 3, 0, 0x05, " "}, {0, 0, 0, 0, "\n"}}},
        {"@.. end\n$t\n.\n", {{1, 1, 0, 0, ""}, {0, 0, 0, 0, ".. end\n"}}},
        {"~~ ^<<<\n$t\n.\n", {{1, 4, 0, 0x01, "   "}, {0, 0, 0, 0x0A, "\n"}}},
        {"^<< ~\n$t\n.\n", {{1, 3, 0, 0x01, ""}, {0, 0, 0, 0x02, "  \n"}}},
        {"@* tail\n$x\n.\n", {{4, 2, 0, 0, ""}, {0, 0, 0, 0, ""}}},
        {"# comment\nplain text\n.\n", {{0, 0, 0, 0, "plain text\n"}}},
        {".\n", {}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.text);
        FMTFIELD *f = read_format(c.text);
        EXPECT_EQ(fields_of(f), c.expect);
        EXPECT_EQ(*lex_pos, '.');   // left at the terminating line
        format_release(f);
    }
}

TEST(Format, ValuesLinesBecomeListSource) {
    struct CASE {
        const char *text;
        const char *values;
    };
    // A values line that has commas keeps its own text; one without is cut into values joined by
    // commas, even where no space parts them, as in $a"q". The line end turns into ",$$);".
    const CASE cases[] = {
        {"@<<\n$a\n.\n", "($a,$$);"},
        {"@<< @<<\n$a, $b\n.\n", "($a, $b,$$);"},
        {"@<< @<< @<<\n  $a $b 'x y'\n.\n", "($a,$b,'x y',$$);"},
        {"@<< @<<\n$a\"q\"\n.\n", "($a,\"q\",$$);"},
        {"@<< @<<\n# skipped\n\"a\\\"b\" $c\n.\n", "(\"a\\\"b\",$c,$$);"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.text);
        FMTFIELD *f = read_format(c.text);
        ASSERT_TRUE(f && f->values_src);
        EXPECT_EQ(std::string(str_text(f->values_src), str_length(f->values_src)), c.values);
        EXPECT_EQ(f->values_src->num.datum, sym_current_package);
        format_release(f);
    }
    FMTFIELD *f = read_format("text\n@<<\n# c\n$v\n.\n");
    ASSERT_TRUE(f && f->next && f->next->values_src);
    EXPECT_EQ(f->next->line, 5);   // the values line's own line
    format_release(f);
}

TEST(Format, UnfinishedFormats) {
    struct CASE {
        const char *text;
        const char *error;
        size_t records;
    };
    // The newline after the fields is a record too: "@< @<" gives two fields and that literal,
    // hence 3.
    const CASE cases[] = {
        {"@<< x\n$a\n", "Format not terminated", 2},
        {"@<<\n.\n", "Missing values line", 2},
        {"@< @<\n$a + $b\n.\n", "Please use commas to separate fields", 3},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.text);
        testing::internal::CaptureStderr();
        FMTFIELD *f = read_format(c.text);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
        EXPECT_EQ(fields_of(f).size(), c.records);   // what was read is kept
        format_release(f);
    }
}

// A format read from the script stream refills the line buffer, which may
// move it: the error report of an unfinished format must find no token start
// left pointing into the old buffer.
TEST(Format, RecordsFromTheStreamLeaveNoStaleTokenStart) {
    if (!sym_main_package) sym_make_main_package();
    FILE *src = tmpfile();
    // The long last line outgrows the 16-byte buffer, so that the refill may move it, and it ends
    // the stream without a "." line.
    std::string rest = "@<<< @>>\n$a, $b\n" + std::string(3000, 'x');
    fwrite(rest.data(), 1, rest.size(), src);
    rewind(src);
    STR *line = str_from_text("format STDOUT =\n", 16);
    lex_linestr = line;
    lex_stream = src;
    lex_token_start = line->buf + 7;
    lex_prev_token_start = line->buf;
    lex_pos = lex_buf_end = line->buf + line->length;
    cmd_current->line = 1;
    testing::internal::CaptureStderr();
    FMTFIELD *f = lex_read_format();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Format not terminated"), std::string::npos) << err;
    auto none_or_inside = [](const char *p) {
        // Compared as integers, because a stale pointer would belong to another buffer, and
        // ordering pointers into different objects has no specified result.
        auto at = reinterpret_cast<uintptr_t>(p);
        return !p || (at >= reinterpret_cast<uintptr_t>(lex_linestr->buf) &&
                      at <= reinterpret_cast<uintptr_t>(lex_buf_end));
    };
    EXPECT_TRUE(none_or_inside(lex_token_start));
    EXPECT_TRUE(none_or_inside(lex_prev_token_start));
    format_release(f);
    lex_stream = nullptr;
    fclose(src);
}

TEST(Format, ReplaceInstallsTheChain) {
    STAB *s = sym_lookup("REPORT", 1);
    STAB_SLOTS *slots = stab_slots(s);
    format_replace(slots, read_format("@<<\n$a\n.\n"));
    FMTFIELD *second = read_format("@>>\n$b\n.\n");
    // This call finds a chain already in place. The second chain stays installed, so the test does
    // not release it.
    format_replace(slots, second);
    EXPECT_EQ(slots->format, second);
}

}  // namespace
