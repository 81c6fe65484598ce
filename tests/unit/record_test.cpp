#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>
#include "values/record.h"
#include "values/str.h"
#include "platform/platform.h"

namespace {

// Sets $/ the way an assignment does: a text, or (nullopt) a value without text.
void set_separator(const std::optional<std::string> &sep) {
    STR *v = str_alloc(0);
    if (sep) str_set_counted(v, sep->data(), static_cast<uint32_t>(sep->size()));
    else str_set_number(v, 0);  // a number only: no text
    // The reader does not follow the variable after this call, so v can be released at once.
    rs_assign(v);
    str_release(v);
}

// One STR serves for all records, because offset 0 makes each read replace the text before it.
// Copying by length keeps NUL bytes inside a record, and a null result at the end of the stream
// stops the loop.
std::vector<std::string> read_all(const std::string &input) {
    FILE *f = tmpfile();
    fwrite(input.data(), 1, input.size(), f);
    rewind(f);
    std::vector<std::string> out;
    STR *s = str_alloc(0);
    while (str_read_record(s, f, 0)) out.emplace_back(s->buf, s->length);
    str_release(s);
    fclose(f);
    return out;
}

using Records = std::vector<std::string>;

TEST(RecordRead, EverySeparatorMode) {
    // Records keep their separator. Paragraph mode drops leading newlines and shortens a longer
    // run to two, so four newlines after "x\ny" come back as two. For "ab" on "aabcab", the second
    // a must count as a new start after the first fails, which gives "aab" and "cab".
    struct {
        const char *name;
        std::optional<std::string> sep;
        std::string input;
        Records records;
    } cases[] = {
        {"lines", "\n", "a\nb", {"a\n", "b"}},
        {"lines, trailing newline", "\n", "a\n\nb\n", {"a\n", "\n", "b\n"}},
        {"empty stream", "\n", "", {}},
        {"NUL bytes inside", "\n", std::string("x\0y\nz", 5), {std::string("x\0y\n", 4), "z"}},
        {"paragraphs", "", "\n\nx\ny\n\n\n\nz\n", {"x\ny\n\n", "z\n"}},
        {"paragraph at end without blank line", "", "p\nq", {"p\nq"}},
        {"paragraph of only newlines", "", "\n\n\n", {}},
        {"two-byte separator", "ab", "xxaxbyab", {"xxaxbyab"}},
        {"two-byte separator, doubled start", "ab", "aabcab", {"aab", "cab"}},
        {"separator never seen", "ab", "bbbb", {"bbbb"}},
        {"single high byte", "\xff", "one\xfftwo\xff", {"one\xff", "two\xff"}},
        {"byte 0x80", "\x80", "a\x80" "b", {"a\x80", "b"}},
        {"single byte other than newline", ",", "a,b\n,c", {"a,", "b\n,", "c"}},
        {"no separator", std::nullopt, "\n\nall\nof it\n", {"\n\nall\nof it\n"}},
    };
    for (auto &c : cases) {
        set_separator(c.sep);
        EXPECT_EQ(read_all(c.input), c.records) << c.name;
    }
    set_separator("\n");
}

TEST(RecordRead, LongRecordsSpanChunksAndSeparatorsStraddleThem) {
    std::string big(20000, 'x');
    set_separator(std::nullopt);
    EXPECT_EQ(read_all(big), Records{big});
    // "ab" split across the chunk boundary at 8,189 bytes.
    set_separator("ab");
    // The 8,188 y bytes make the a byte number 8,189, the last of its chunk, and the b the first
    // of the next.
    std::string first = std::string(8188, 'y') + "ab";
    EXPECT_EQ(read_all(first + "rest"), (Records{first, "rest"}));
    set_separator("\n");
    std::string line = std::string(30000, 'z') + "\n";
    EXPECT_EQ(read_all(line + line), (Records{line, line}));
}

// Records are taken from the stream's buffer in runs: byte reads and
// pushed-back bytes in between must still come in their place.
TEST(RecordRead, MixesWithByteReadsAndPushBack) {
    set_separator("\n");
    FILE *f = tmpfile();
    fputs("one\ntwo\nthree\n", f);
    rewind(f);
    STR *s = str_alloc(0);
    ASSERT_NE(str_read_record(s, f, 0), nullptr);
    EXPECT_EQ(std::string(s->buf, s->length), "one\n");
    EXPECT_EQ(plat_getc(f), 't');
    ungetc('T', f);  // not the byte read: the stream keeps it apart
    ASSERT_NE(str_read_record(s, f, 0), nullptr);
    EXPECT_EQ(std::string(s->buf, s->length), "Two\n");
    ungetc('X', f);
    ASSERT_NE(str_read_record(s, f, 0), nullptr);
    EXPECT_EQ(std::string(s->buf, s->length), "Xthree\n");
    EXPECT_EQ(str_read_record(s, f, 0), nullptr);
    EXPECT_TRUE(feof(f));
    str_release(s);
    fclose(f);
}

// Reads input through a stream with a buffer of the given size.
Records read_buffered(const std::string &input, size_t buffer) {
    FILE *f = tmpfile();
    fwrite(input.data(), 1, input.size(), f);
    rewind(f);
    std::vector<char> room(buffer);
    setvbuf(f, room.data(), _IOFBF, buffer);
    Records out;
    STR *s = str_alloc(0);
    while (str_read_record(s, f, 0)) out.emplace_back(s->buf, s->length);
    str_release(s);
    fclose(f);
    return out;
}

// A line the stream's buffer holds whole is taken from there at once; one
// that crosses the buffer's end, or is longer than a chunk though the
// buffer holds it, is gathered in chunks. Either way the same records.
TEST(RecordRead, LinesWholeInTheBufferOrAcrossItsEnd) {
    set_separator("\n");
    Records lines;
    std::string input;
    for (size_t n : {1, 2, 15, 16, 17, 31, 8188, 8189, 8190, 9000, 1, 40000}) {
        std::string line(n - 1, static_cast<char>('a' + lines.size()));
        line += '\n';
        lines.push_back(line);
        input += line;
    }
    for (size_t buffer : {16, 17, 4096, 65536}) EXPECT_EQ(read_buffered(input, buffer), lines) << buffer;
    // The last line without its newline comes last as it stands.
    EXPECT_EQ(read_buffered(input + "tail", 65536).back(), "tail");
    EXPECT_EQ(read_buffered(input + "tail", 16).back(), "tail");
}

// Each record into a value of its own, with a buffer of the given size (0:
// none at all) and a cached number, as list reads and assignments give them.
Records read_into_fresh(const std::string &input, uint32_t room) {
    FILE *f = tmpfile();
    fwrite(input.data(), 1, input.size(), f);
    rewind(f);
    Records out;
    for (;;) {
        STR *s = str_alloc(0);
        str_undef(s);  // no buffer, whatever the record had before
        if (room) str_reserve(s, room);
        str_set_number(s, 5);
        bool read = str_read_record(s, f, 0) != nullptr;
        if (read) {
            out.emplace_back(s->buf, s->length);
            EXPECT_EQ(s->buf[s->length], '\0');
            EXPECT_EQ(str_number(s), plat_atof(s->buf)) << "the old number must not stay";
        }
        str_release(s);
        if (!read) break;
    }
    fclose(f);
    return out;
}

// A line goes into the value's own buffer when it fits, and the value
// grows when it does not: every room gives the same records, also when the
// stream's buffer already holds the next lines.
TEST(RecordRead, ValuesOfEveryRoomGetTheSameRecords) {
    set_separator("\n");
    Records lines;
    std::string input;
    for (size_t n : {1, 3, 16, 17, 32, 33, 47, 48, 49, 70, 8189, 8190, 8200, 12}) {
        std::string line(n - 1, '7');
        line += '\n';
        lines.push_back(line);
        input += line;
    }
    lines.push_back("9");  // the last, without its newline
    input += "9";
    for (uint32_t room : {0u, 1u, 2u, 15u, 16u, 17u, 33u, 80u, 8189u, 8190u, 9000u})
        EXPECT_EQ(read_into_fresh(input, room), lines) << room;
}

TEST(RecordRead, UndefinedSeparatorEndsParagraphMode) {
    set_separator("");
    EXPECT_TRUE(rs_paragraph);
    // Were paragraph mode still on, the text below would lose its leading newlines and split after
    // "x\n\n".
    set_separator(std::nullopt);
    EXPECT_FALSE(rs_paragraph);
    EXPECT_EQ(read_all("\n\nx\n\ny"), Records{"\n\nx\n\ny"});
    set_separator("\n");
}

TEST(RecordRead, SeparatorSurvivesChangesToTheVariable) {
    STR *v = str_from_text("--", 2);
    rs_assign(v);
    str_set_text(v, "changed without the assignment");
    EXPECT_EQ(read_all("a--b"), (Records{"a--", "b"}));
    str_release(v);
    set_separator("\n");
}

TEST(RecordRead, AppendModeAddsBehindTheText) {
    set_separator(std::nullopt);
    FILE *f = tmpfile();
    fputs("output", f);
    rewind(f);
    STR *s = str_from_text("prefix:", 0);
    // The third argument is the offset where the record goes, so passing the current length keeps
    // "prefix:" in front.
    EXPECT_NE(str_read_record(s, f, s->length), nullptr);
    EXPECT_EQ(std::string(s->buf, s->length), "prefix:output");
    EXPECT_EQ(str_read_record(s, f, s->length), nullptr) << "nothing more to read";
    EXPECT_EQ(std::string(s->buf, s->length), "prefix:output");
    EXPECT_EQ(str_read_record(&str_undef_value, f, 0), nullptr);
    fclose(f);
    str_release(s);
    set_separator("\n");
}

TEST(RecordReadDeathTest, RecordOfSixtyFourKilobytesEndsTheRun) {
    set_separator(std::nullopt);
    std::string huge(70000, 'h');
    // The read runs in a child process, so the exit it causes does not end the test program.
    EXPECT_EXIT(read_all(huge), testing::ExitedWithCode(1), "^Allocation too large: ");
    set_separator("\n");
}

}  // namespace
