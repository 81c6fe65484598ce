/*
 * Checks changes to the environment list, overlapping and repeated byte copies, byte swaps, and
 * octal and hexadecimal scanning against fixed results. The environment tests swap the global
 * vector for a small one and put the old pointers back afterwards, so they don't depend on each
 * other. Inside one such test the order counts, since each env_set works on the list the previous
 * one left.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "values/util.h"
#include "platform/platform.h"

namespace {

// Copies the entries into strings, so a result can be compared whole, order included. The walk
// relies on the null pointer that ends the vector.
std::vector<std::string> environment() {
    std::vector<std::string> out;
    for (char **e = plat_environ; *e; e++) out.emplace_back(*e);
    return out;
}

// Each test starts from a given vector of its own, as start-up would.
class Environment : public testing::Test {
protected:
    void SetUp() override {
        saved = plat_environ;
        saved_given = plat_environ_given;
        // Both globals start at the same vector, the state in which the first change has to make
        // its copy.
        plat_environ = plat_environ_given = given;
    }
    void TearDown() override {
        plat_environ = saved;
        plat_environ_given = saved_given;
    }
    char path[16] = "PATH=C:\\DOS";
    char home[16] = "HOME=/h";
    char *given[3] = {path, home, nullptr};
    char **saved = nullptr, **saved_given = nullptr;
};

TEST_F(Environment, SetReplacesAnExactNameAndUpperCasesNewOnes) {
    env_set("PATH", "x");
    EXPECT_NE(plat_environ, given) << "the first change makes a private copy";
    EXPECT_STREQ(path, "PATH=C:\\DOS") << "the given vector is untouched";
    EXPECT_EQ(environment(), (std::vector<std::string>{"PATH=x", "HOME=/h"}));
    // Matching is exact but a new name is stored in upper case, so "Path" misses PATH=x and is
    // appended as a second PATH entry.
    env_set("Path", "y");
    EXPECT_EQ(environment(), (std::vector<std::string>{"PATH=x", "HOME=/h", "PATH=y"}));
    EXPECT_STREQ(plat_getenv("PATH"), "x") << "the first entry wins";
    EXPECT_EQ(plat_getenv("Path"), nullptr);
    env_set("NEW", "1");
    EXPECT_EQ(env_index("NEW"), 3);
    EXPECT_EQ(env_index("ABSENT"), 4) << "absent names give the null entry's index";
}

TEST_F(Environment, DeleteRemovesOnlyAnExactName) {
    env_set("ABSENT", nullptr);
    EXPECT_NE(plat_environ, given) << "even a change that changes nothing copies";
    EXPECT_EQ(environment(), (std::vector<std::string>{"PATH=C:\\DOS", "HOME=/h"}));
    // Deleting compares the name as given, without the upper-casing a new entry gets, so "path"
    // removes nothing.
    env_set("path", nullptr);
    EXPECT_EQ(environment().size(), 2u);
    env_set("PATH", nullptr);
    EXPECT_EQ(environment(), (std::vector<std::string>{"HOME=/h"}));
    EXPECT_EQ(plat_getenv("PATH"), nullptr);
    EXPECT_EQ(env_index("PAT"), 1) << "a prefix of a name is no match";
}

TEST(Bytes, MoveHandlesOverlapBothWays) {
    char up[] = "abcdefg";
    // The source comes first. Copying upward from the front would overwrite c and d before they
    // were read, so this direction needs a copy from the end; the downward case below needs the
    // opposite.
    mem_move(up, up + 2, 5);
    EXPECT_STREQ(up, "ababcde");
    char down[] = "abcdefg";
    mem_move(down + 2, down, 5);
    EXPECT_STREQ(down, "cdefgfg");
}

TEST(Bytes, RepeatWritesCountCopies) {
    char out[16] = {};
    mem_repeat(out, "ab", 2, 3);
    EXPECT_STREQ(out, "ababab");
    char one[8] = {};
    mem_repeat(one, "z", 1, 4);
    EXPECT_STREQ(one, "zzzz");
    char none[4] = "xy";
    // A zero or negative count must write nothing.
    mem_repeat(none, "q", 1, -2);
    mem_repeat(none, "qq", 2, 0);
    EXPECT_STREQ(none, "xy");
}

TEST(Bytes, ByteOrderSwaps) {
    EXPECT_EQ(num_swap16(0x1234), 0x3412);
    EXPECT_EQ(num_swap32_out(0x12345678u), 0x78563412u);
    EXPECT_EQ(num_swap32_in(0x12345678u), 0x78563412u);
    EXPECT_EQ(num_swap32_in(num_swap32_out(0xCAFEF00Du)), 0xCAFEF00Du);
}

TEST(NumberScan, OctalAndHexadecimalDigits) {
    // "used" counts the characters taken, prefix included. A lower-case x in second place counts
    // as a zero digit, so "1x2" is 0x102, or 258, while "1X2" stops after the 1.
    struct { bool hex; const char *text; int32_t max; uint32_t value; int32_t used; } cases[] = {
        {false, "0777", 4, 511, 4}, {false, "778", 4, 63, 2}, {false, "777", 2, 63, 2},
        {false, "9", 4, 0, 0}, {false, "37777777777", 11, 0xFFFFFFFFu, 11},
        {false, "777777777777", 12, 0xFFFFFFFFu & (0777777777777ull), 12},
        {true, "0x1F", 4, 31, 4}, {true, "ffz", 4, 255, 2}, {true, "1x2", 3, 258, 3},
        {true, "1X2", 3, 1, 1}, {true, "ABCdef", 6, 0xABCDEF, 6}, {true, "fff", 2, 255, 2},
        {true, "123456789", 9, 0x23456789, 9},
    };
    for (auto &c : cases) {
        // Starts at -1, which no row expects, so a scan that failed to set it would show.
        int32_t used = -1;
        uint32_t v = c.hex ? num_scan_hex(c.text, c.max, &used) : num_scan_octal(c.text, c.max, &used);
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    // The limit of 3 reaches past the NUL, so only the NUL itself can stop the scan before the 2.
    const char with_nul[] = {'1', '\0', '2'};
    int32_t used = 0;
    EXPECT_EQ(num_scan_hex(with_nul, 3, &used), 1u);
    EXPECT_EQ(used, 1) << "NUL ends a hexadecimal number";
}

}  // namespace
