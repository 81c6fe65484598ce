// pack and unpack: every template letter with its exact bytes, counts and
// '*', checksums, scalar context, the uuencoded lines, the pointer letter's
// registry and the fatal positions.
#include <cmath>
#include <regex>

#include "exec/lists/ops.h"
#include "ops_fixture.h"
#include "seeded_random.h"

namespace {

class Pack : public OpsTest {
public:
    std::string pack(const std::string &tmpl, const std::vector<V> &values) {
        int16_t arglast[ARGLAST_SIZE] = {-1};
        arglast[1] = push(-1, {tmpl});
        arglast[2] = push(arglast[1], values);
        STR *r = result();
        do_pack(r, arglast);
        return shown(r);
    }
    // The values unpack pushes, as a script would see them.
    std::vector<std::string> unpack(const std::string &tmpl, const std::string &data, int context = 1) {
        int16_t arglast[ARGLAST_SIZE] = {-1};
        arglast[1] = push(-1, {tmpl});
        arglast[2] = push(arglast[1], {data});
        int16_t top = do_unpack(nullptr, context, arglast);
        std::vector<std::string> out;
        for (int16_t i = 0; i <= top; ++i) out.push_back(shown(stack->items[i]));
        return out;
    }
};

using L = std::vector<std::string>;

struct PACK_CASE {
    std::string tmpl;
    std::vector<V> values;
    std::string bytes;
};

const std::vector<PACK_CASE> pack_cases = {
    // text fields
    {"A3", {"abcdef"}, "abc"},
    {"A5", {"ab"}, "ab   "},
    {"a5", {"ab"}, B({'a', 'b', 0, 0, 0})},
    {"A*", {"ab"}, "ab"},
    {"a", {"xyz"}, "x"},
    {"a0", {"xyz"}, ""},
    // bit and hex strings
    {"B8", {"1"}, B({0x80})},
    {"b8", {"1"}, B({0x01})},
    {"B16", {"1"}, B({0x80, 0x00})},
    {"B*", {"0100000101"}, B({0x41, 0x40})},
    {"b*", {"10000010"}, B({0x41})},
    {"H3", {"abc"}, B({0xAB, 0xC0})},
    {"h3", {"abc"}, B({0xBA, 0x0C})},
    {"H*", {"4142"}, "AB"},
    {"H4", {"zZ"}, B({0x33, 0x00})},   // any letter: ((code & 15) + 9) & 15
    // integers
    {"n", {258}, B({0x01, 0x02})},
    {"v", {258}, B({0x02, 0x01})},
    {"N", {1}, B({0, 0, 0, 1})},
    {"V", {1}, B({1, 0, 0, 0})},
    {"c", {-1}, B({0xFF})},
    {"C", {256}, B({0x00})},
    {"S", {-1}, B({0xFF, 0xFF})},
    {"s", {-2}, B({0xFE, 0xFF})},
    {"i I", {-1, 65536 + 2}, B({0xFF, 0xFF, 0x02, 0x00})},
    {"l", {-2}, B({0xFE, 0xFF, 0xFF, 0xFF})},
    {"L", {4294967295.0}, B({0xFF, 0xFF, 0xFF, 0xFF})},
    {"N", {0x12345678}, B({0x12, 0x34, 0x56, 0x78})},
    {"C", {"66.9"}, "B"},
    {"C", {-1.9}, B({0xFF})},
    // floats, little-endian IEEE
    {"f", {1.5}, B({0x00, 0x00, 0xC0, 0x3F})},
    {"d", {-2}, B({0, 0, 0, 0, 0, 0, 0, 0xC0})},
    {"F", {1e39}, B({0x00, 0x00, 0x80, 0x7F})},  // beyond single precision: infinity
    // counts and missing values
    {"C C", {65}, B({'A', 0})},
    {"C*", {65, 66, 67}, "ABC"},
    {"C3", {65}, B({'A', 0, 0})},
    {"n2 C", {1, 2, 3}, B({0, 1, 0, 2, 3})},
    {"a* a*", {"ab", "cd"}, "abcd"},
    // positions
    {"a4 X2", {"abcd"}, "ab"},
    {"a1 @4", {"z"}, B({'z', 0, 0, 0})},
    {"a4 @2", {"abcd"}, "ab"},
    {"a2 @*", {"ab"}, ""},
    {"x3", {}, B({0, 0, 0})},
    {"C x2 C", {1, 2}, B({1, 0, 0, 2})},
    {"X0", {}, ""},
    // letters that do nothing take no value, and their count goes with them
    {"C y9 C", {1, 2}, B({1, 2})},
    {"", {1}, ""},
    // uuencoding
    {"u", {"abc"}, "#86)C\n"},
    {"u", {""}, ""},
    {"u", {"a"}, "!80``\n"},
    {"C u", {1, "abc"}, B({1}) + "#86)C\n"},
    {"u3", {"abcdef"}, "#86)C\n#9&5F\n"},
};

TEST_F(Pack, Letters) {
    for (const PACK_CASE &c : pack_cases) EXPECT_EQ(pack(c.tmpl, c.values), c.bytes) << c.tmpl;
}

TEST_F(Pack, UuLineLengths) {
    std::string data46(46, 'x');
    std::string out = pack("u", {data46});
    size_t nl = out.find('\n');
    ASSERT_NE(nl, std::string::npos);
    EXPECT_EQ(out[0], 'M');                // 45 data bytes
    EXPECT_EQ(nl, 1u + 60u);
    EXPECT_EQ(out.substr(nl + 1), "!>```\n");  // and a line of 1
    // A line length of 2 rounds to 0: it must still advance.
    EXPECT_EQ(pack("u2", {"abc"}), "#86)C\n");
    EXPECT_EQ(pack("u0", {"abc"}), "#86)C\n");
}

TEST_F(Pack, UuLineDirect) {
    STR *r = result();
    str_set_counted(r, " ", 1);
    const unsigned char zero[3] = {0, 0, 0};
    pack_uu_line(r, zero, 3);
    // Spaces of the new line become backquotes; the byte before stays.
    EXPECT_EQ(shown(r), " #````\n");
}

struct UNPACK_CASE {
    std::string tmpl;
    std::string data;
    L values;
};

const std::vector<UNPACK_CASE> unpack_cases = {
    {"c", B({0xFF}), {"-1"}},
    {"C", B({0xFF}), {"255"}},
    {"s", B({0xFF, 0xFF}), {"-1"}},
    {"S", B({0xFF, 0xFF}), {"65535"}},
    {"i I", B({0xFE, 0xFF, 0xFE, 0xFF}), {"-2", "65534"}},
    {"v n", B({1, 2, 1, 2}), {"513", "258"}},
    {"N", B({0, 0, 1, 0}), {"256"}},
    {"V", B({0, 1, 0, 0}), {"256"}},
    {"l L", B({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), {"-1", "4294967295"}},
    {"f", B({0x00, 0x00, 0xC0, 0x3F}), {"1.5"}},
    {"d", B({0, 0, 0, 0, 0, 0, 0, 0xC0}), {"-2"}},
    {"C5", "ab", {"97", "98"}},
    {"l", "abc", {}},
    {"n*", "abcde", {"24930", "25444"}},
    {"A*", std::string("ab  \0\n", 6), {"ab"}},
    {"a*", std::string("ab  \0\n", 6), {std::string("ab  \0\n", 6)}},
    {"A2 a2", "x yz", {"x", "yz"}},
    {"a9", "ab", {"ab"}},
    {"b8", B({0x01}), {"10000000"}},
    {"B8", B({0x01}), {"00000001"}},
    {"b*", "AB", {"1000001001000010"}},
    {"B3", B({0xFF}), {"111"}},
    {"b20", B({0xFF}), {"11111111"}},
    {"h*", B({0xAB}), {"ba"}},
    {"H*", B({0xAB}), {"ab"}},
    {"H3", B({0x12, 0x34}), {"123"}},
    {"@3 a", "abcd", {"d"}},
    {"a @ a", "xy", {"x", "x"}},      // @ without a count moves to 0
    {"a2 X a", "xy", {"xy", "y"}},
    {"x a", "xy", {"y"}},
    {"u", "#86)C\n", {"abc"}},
    {"u", "", {"<undef>"}},
    {"u", "#86)C\n#9&5F\n", {"abcdef"}},
    {"u a*", "!80``\nrest", {"a", "rest"}},
    {"u", "`\n", {""}},
    {"Z C", "a", {"97"}},            // not a field letter: nothing
};

TEST_F(Pack, UnpackLetters) {
    for (const UNPACK_CASE &c : unpack_cases) EXPECT_EQ(unpack(c.tmpl, c.data), c.values) << c.tmpl;
}

// Every letter packed and unpacked again gives back what went in.
TEST_F(Pack, RoundTrips) {
    struct { const char *tmpl; std::vector<V> in; L out; } cases[] = {
        {"a3 A3 Z", {"ab", "cd"}, {std::string("ab\0", 3), "cd"}},
        {"b9 B9", {"101000001", "110000001"}, {"101000001", "110000001"}},
        {"h3 H3", {"1f2", "A3c"}, {"1f2", "a3c"}},
        {"c C s S i I", {-128, 255, -32768, 65535, -1, 40000}, {"-128", "255", "-32768", "65535", "-1", "40000"}},
        {"v n l L V N", {65535, 258, -2147483648.0, 4294967295.0, 7, 0x01020304}, {"65535", "258", "-2147483648", "4294967295", "7", "16909060"}},
        {"f F d D", {0.5, -3, 0.1, 1e300}, {"0.5", "-3", "0.10000000000000000555", "1.0000000000000000525e+300"}},
        {"u", {"The quick brown fox jumps over the lazy dog, twice over."}, {"The quick brown fox jumps over the lazy dog, twice over."}},
        {"C x2 X1 C", {9, 8}, {"9", "8"}},
    };
    for (auto &c : cases) {
        std::string packed = pack(c.tmpl, c.in);
        EXPECT_EQ(unpack(c.tmpl, packed), c.out) << c.tmpl;
    }
}

TEST_F(Pack, Checksums) {
    struct { const char *tmpl; std::string data; L values; } cases[] = {
        {"%32C*", "abc", {"294"}},
        {"%8C*", B({0xFF, 0xFF}), {"254"}},
        {"%C*", std::string(300, '\xFF'), {std::to_string(300 * 255 % 65536)}},
        {"C %", "a", {"97", "0"}},
        {"%0C", "a", {"97"}},            // a width of 0 is no checksum
        {"%8 C", "a", {"0", "97"}},
        {"%1C", "a", {"1"}},             // written as the digit 1: one bit
        {"%16c*", B({0xFF, 0xFF}), {"65534"}},   // signed bytes add with their sign
        {"%32s*", B({0xFF, 0xFF, 0x02, 0x00}), {"1"}},
        {"%32a*", "ab", {"195"}},
        {"%8b8", B({1}), {"10000000", "0"}},   // no checksum reading: 0
        {"%32n", B({0x01, 0x00}), {"256"}},
        {"%33N", B({0xFF, 0xFF, 0xFF, 0xFF}), {"4294967295"}},   // floating form
        {"%33l", B({0xFF, 0xFF, 0xFF, 0xFF}), {"8589934591"}},   // -1 mod 2^33
        {"%3d", B({0, 0, 0, 0, 0, 0, 0x24, 0x40}), {"2"}},       // 10 mod 8
    };
    for (auto &c : cases) EXPECT_EQ(unpack(c.tmpl, c.data), c.values) << c.tmpl;
}

// A huge negative floating sum: the remainder must still come out, and
// quickly (adding 2^w until the sum is not negative would never end).
TEST_F(Pack, ChecksumOfHugeNegativeSum) {
    std::string data = pack("d", {-1e300});
    L got = unpack("%33d", data);
    ASSERT_EQ(got.size(), 1u);
    double v = std::atof(got[0].c_str());
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 8589934592.0);
}

TEST_F(Pack, ScalarContext) {
    struct { const char *tmpl; std::string data; std::string value; } cases[] = {
        {"C3", "abc", "97"},
        {"a3", "abcdef", "abc"},
        {"x2 C", "abc", "99"},
        {"%32C*", "abc", "294"},
        {"C", "", "<undef>"},           // nothing read: still one value
        {"x", "abc", "<undef>"},        // no letter but x: the whole template
        {"%8 C", "a", "0"},             // two values made: the first
    };
    for (auto &c : cases) EXPECT_EQ(unpack(c.tmpl, c.data, 0), L{c.value}) << c.tmpl;
}

// Values are pushed above the base the evaluation was given, over the two
// operands, and the new top is returned.
TEST_F(Pack, UnpackPushesAboveItsBase) {
    int16_t base = push(-1, {"below"});
    int16_t arglast[ARGLAST_SIZE] = {base};
    arglast[1] = push(base, {"C*"});
    arglast[2] = push(arglast[1], {"ABC"});
    int16_t top = do_unpack(nullptr, 1, arglast);
    EXPECT_EQ(top, base + 3);
    EXPECT_EQ(shown(stack->items[0]), "below");
    EXPECT_EQ(shown(stack->items[1]), "65");
    EXPECT_EQ(shown(stack->items[3]), "67");
}

// p hands out tokens, not addresses: only a token pack made resolves, to
// the text packed (up to its first NUL); anything else is undefined.
TEST_F(Pack, PointerRegistry) {
    std::string one = pack("p", {"hello"});
    ASSERT_EQ(one.size(), 4u);
    EXPECT_EQ(unpack("p", one), L{"hello"});
    EXPECT_EQ(pack("p", {"hello"}), one);   // the same text, the same token
    std::string two = pack("p2", {"a", std::string("b\0c", 3)});
    EXPECT_EQ(unpack("p*", two), (L{"a", "b"}));
    EXPECT_EQ(unpack("p", B({0, 0, 0, 0})), L{"<undef>"});
    EXPECT_EQ(unpack("p", B({0xEF, 0xBE, 0xAD, 0xDE})), L{"<undef>"});
    EXPECT_EQ(unpack("p", B({1, 2, 3})), L{});
}

using PackDeath = Pack;

TEST_F(PackDeath, FatalPositions) {
    EXPECT_DEATH(pack("X", {}), "X outside of string");
    EXPECT_DEATH(pack("a2 X3", {"ab"}), "X outside of string");
    EXPECT_DEATH(pack("C %", {1}), "% may only be used in unpack");
    EXPECT_DEATH(unpack("x5", "abc"), "x outside of string");
    EXPECT_DEATH(unpack("a2 x2", "abc"), "x outside of string");
    EXPECT_DEATH(unpack("@4", "abc"), "@ outside of string");
    EXPECT_DEATH(unpack("a X2", "abc"), "X outside of string");
}

TEST_F(PackDeath, SizeLimit) {
    EXPECT_EXIT(pack("x65535", {}), ::testing::ExitedWithCode(1), "Allocation too large: 10000");
    EXPECT_EXIT(pack("x99999999999", {}), ::testing::ExitedWithCode(1), "Allocation too large: ");
    EXPECT_EXIT(pack("u", {std::string(49152, 'a')}), ::testing::ExitedWithCode(1), "Allocation too large: 10000");
    EXPECT_EQ(pack("x65534", {}).size(), 65534u);
}

}  // namespace

namespace {

// Random templates over random data: every letter reads only what the data
// holds (checked by the sanitizer build), and a list-context unpack of a
// template that pack just used never fails.
TEST_F(Pack, RandomTemplatesStayInsideTheData) {
    const char letters[] = "aAbBhHcCsSiIvnlLVNfFdDpu% 0123456789*";
    SEEDED_RANDOM rnd{12345};
    for (int round = 0; round < 2000; ++round) {
        std::string tmpl, data;
        for (uint32_t i = rnd(12); i > 0; --i) tmpl += letters[rnd(sizeof letters - 1)];
        for (uint32_t i = rnd(40); i > 0; --i) data += static_cast<char>(rnd(256));
        unpack(tmpl, data, 1);
        unpack(tmpl, data, 0);
        std::vector<V> values;
        for (uint32_t i = rnd(5); i > 0; --i) values.push_back(rnd(2) ? V(data.substr(0, rnd(8))) : V(static_cast<double>(rnd(70000)) - 35000));
        bool small = !std::regex_search(tmpl, std::regex("[0-9]{5}"));  // stays below the size limit
        if (small && tmpl.find('%') == std::string::npos) pack(tmpl, values);
        TearDown();
        SetUp();
    }
}

}  // namespace
