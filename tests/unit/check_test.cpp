#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "regex/regexp.h"
#include "values/check.h"
#include "regex_test_util.h"

#if defined(VOSK_CHECKS) && VOSK_CHECKS
TEST(Check, AFailedInvariantNamesFileLineAndConditionAndAborts) {
    volatile int two = 2;
    EXPECT_DEATH(VOSK_ASSERT(two + 1 == 4), "check_test\\.cpp:[0-9]+: invariant failed: two \\+ 1 == 4\n");
}
TEST(Check, AHoldingInvariantIsEvaluatedOnce) {
    int n = 0;
    VOSK_ASSERT(++n == 1);
    EXPECT_EQ(n, 1);
}
#else
TEST(Check, OffTheConditionIsNotEvaluated) {
    int n = 0;
    VOSK_ASSERT(++n == 5);
    EXPECT_EQ(n, 0);
}
#endif

namespace {

// The program of a compiled pattern, up to and with its RX_END node.
std::vector<uint8_t> program_of(const std::string &pat) {
    REGEXP *r = compile(pat);
    std::string l = listing(r);
    size_t colon = l.rfind(':');
    size_t start = l.rfind(' ', colon);
    int end_at = std::stoi(l.substr(start == std::string::npos ? 0 : start + 1));
    const uint8_t *p = rx_program(r);
    std::vector<uint8_t> prog(p, p + end_at + 3);
    rx_free(r);
    return prog;
}

bool well_formed(const std::vector<uint8_t> &prog) {
    return rx_program_well_formed(prog.data(), static_cast<int32_t>(prog.size()));
}

}  // namespace

TEST(RegexShape, CompiledProgramsAreWellFormed) {
    const char *patterns[] = {
        "", "a", "ab*c", "a|b|", "(a)*", "(a)+b", "a?", "x+y", "a{2,}", "a{3}", "\\d{0,4}", "(ab){0,2}",
        "((a){2}){2}", "[^a-z]+\\w\\W\\s\\S\\d\\D", "^a.b$", "\\bx\\B", "(a)(b)\\2\\1", "(ab){2}c{3}",
        "((a|b)*c|d+)?e{1,3}", "[\\d_]*x?", "a\\1{2}", "\\b{2}x",
    };
    for (const char *pat : patterns) {
        EXPECT_TRUE(well_formed(program_of(pat))) << pat;
    }
    std::vector<uint8_t> long_literal = program_of(std::string(300, 'q'));
    EXPECT_TRUE(well_formed(long_literal));
}

// Each fault the check exists for is caught.
TEST(RegexShape, BrokenProgramsAreRejected) {
    const std::vector<uint8_t> good = program_of("ab*c");  // 1:BRANCH>27 5:LITERAL'a'>11 11:STAR>21 15:LITERAL'b' 21:LITERAL'c' 27:END
    ASSERT_TRUE(well_formed(good));
    auto broken = [&](auto change) {
        std::vector<uint8_t> p = good;
        change(p);
        return !well_formed(p);
    };
    EXPECT_TRUE(broken([](auto &p) { p[0] = 0; }));                          // no magic
    EXPECT_TRUE(broken([](auto &p) { rx_write16(p.data() + 2, 200); }));    // next beyond the program
    EXPECT_TRUE(broken([](auto &p) { rx_write16(p.data() + 2, 2); }));      // next into a node's operand
    EXPECT_TRUE(broken([](auto &p) { rx_write16(p.data() + 6, -4); }));     // backwards, not RX_BACK
    EXPECT_TRUE(broken([](auto &p) { p[5] = RX_OP_COUNT; }));               // unknown opcode
    EXPECT_TRUE(broken([](auto &p) { p[8] = 0; }));                         // empty literal
    EXPECT_TRUE(broken([](auto &p) { p[10] = 'x'; }));                      // literal without its NUL
    EXPECT_TRUE(broken([](auto &p) { p[4] = RX_EMPTY; }));                  // a node at an even offset
    EXPECT_TRUE(broken([](auto &p) { p[15] = RX_BRANCH; }));                // RX_STAR over a complex node
    EXPECT_TRUE(broken([](auto &p) { p.push_back(0); }));                   // bytes after RX_END
    EXPECT_TRUE(broken([](auto &p) { p.resize(p.size() - 3); }));           // no RX_END
    EXPECT_TRUE(broken([](auto &p) { rx_write16(p.data() + 28, 1); }));     // RX_END with a follower
}
