/*
 * Checks the directory stream calls against real files in a scratch directory. A stream from
 * dir_open is drained through read_all or stepped with dir_read, repositioned with dir_seek or
 * dir_rewind, and released with dir_close. The expected lists depend on names coming back
 * lower-cased and sorted.
 */
#include "dos/directory.h"
#include "dos_fixture.h"

namespace {

using Directory = ScratchDir;

// Reads from the current position and leaves the stream at its end. The names are copied, so the
// result outlives dir_close.
std::vector<std::string> read_all(DIR_STREAM *d) {
    std::vector<std::string> out;
    while (DIR_ENTRY *e = dir_read(d)) {
        EXPECT_EQ(e->name_length, int16_t(std::string(e->name).size()));
        out.push_back(e->name);
    }
    return out;
}

TEST_F(Directory, ListsEverythingLowerCasedDotsFirst) {
    mkdir("sub", 0755);
    write_file("sub/README.TXT", "");
    write_file("sub/.hidden", "");
    mkdir("sub/Inner", 0755);
    DIR_STREAM *d = dir_open("sub");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(read_all(d), (std::vector<std::string>{".", "..", ".hidden", "inner", "readme.txt"}));
    EXPECT_EQ(dir_read(d), nullptr);
    dir_close(d);
}

TEST_F(Directory, SeparatorAtEndOrInsideThePath) {
    mkdir("a", 0755);
    mkdir("a/b", 0755);
    write_file("a/b/f", "");
    const std::vector<std::string> want{".", "..", "f"};
    // To the host a backslash is an ordinary name character, so dir_open has to treat it as a
    // separator itself.
    for (const char *name : {"a/b", "a/b/", "a\\b", "a\\b\\", "a/b\\"}) {
        DIR_STREAM *d = dir_open(name);
        ASSERT_NE(d, nullptr) << name;
        EXPECT_EQ(read_all(d), want) << name;
        dir_close(d);
    }
}

TEST_F(Directory, MissingDirectoryGivesAnEmptyStream) {
    DIR_STREAM *d = dir_open("no-such-dir");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dir_read(d), nullptr);
    dir_close(d);
}

TEST_F(Directory, NamesAreFixedAtOpenAndRewindShowsThemAgain) {
    write_file("one", "");
    DIR_STREAM *d = dir_open(".");
    write_file("two", "");
    std::vector<std::string> first = read_all(d);
    EXPECT_EQ(first, (std::vector<std::string>{".", "..", "one"}));
    dir_rewind(d);
    EXPECT_EQ(read_all(d), first);
    dir_close(d);
}

TEST_F(Directory, TellSeekAndStrayPositions) {
    for (const char *n : {"alpha", "beta", "gamma"}) write_file(n, "");
    DIR_STREAM *d = dir_open(".");
    dir_read(d);
    dir_read(d);
    int32_t at_alpha = dir_tell(d);
    EXPECT_STREQ(dir_read(d)->name, "alpha");
    int32_t at_beta = dir_tell(d);
    EXPECT_STREQ(dir_read(d)->name, "beta");
    dir_seek(d, at_alpha);
    EXPECT_STREQ(dir_read(d)->name, "alpha");

    // Values no tell returned still land on a name or the end.
    struct { int32_t pos; const char *want; } cases[] = {
        {at_beta + 2, "beta"}, {-5, "."}, {at_alpha - 1, ".."}, {1 << 30, nullptr}, {INT32_MIN, "."},
    };
    // A stray position falls back to the start of the entry it lies in: at_beta + 2 is still
    // inside beta, and at_alpha - 1 belongs to "..". Negative values give the first entry, and 1
    // << 30 gives the end.
    for (auto &c : cases) {
        dir_seek(d, c.pos);
        DIR_ENTRY *e = dir_read(d);
        if (c.want) {
            ASSERT_NE(e, nullptr) << c.pos;
            EXPECT_STREQ(e->name, c.want) << c.pos;
        } else {
            EXPECT_EQ(e, nullptr) << c.pos;
        }
    }
    dir_close(d);
}

TEST_F(Directory, SerialCountsEveryReadOfEveryStream) {
    write_file("x", "");
    DIR_STREAM *a = dir_open(".");
    DIR_STREAM *b = dir_open(".");
    // Both streams share one counter. Its start depends on earlier reads, so only differences are
    // checked: 10, then 11 from b, then 12 from a.
    int16_t s1 = dir_read(a)->serial;
    int16_t s2 = dir_read(b)->serial;
    int16_t s3 = dir_read(a)->serial;
    EXPECT_EQ(s2, s1 + 1);
    EXPECT_EQ(s3, s1 + 2);
    dir_close(a);
    dir_close(b);
}

}  // namespace
