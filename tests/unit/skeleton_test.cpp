/*
 * Checks that narrowing to 16 or 32 bits keeps just the low bits, so 70000 becomes 70000 - 65536 =
 * 4464, and that NaN becomes 0.
 */
#include <gtest/gtest.h>
#include "values/narrow.h"

TEST(Narrow, WrapsWithoutUndefinedBehaviour) {
    struct { long long in; int16_t s; uint16_t u; } cases[] = {
        {70000, 4464, 4464}, {32768, -32768, 32768}, {-1, -1, 65535}, {65536, 0, 0},
    };
    for (auto &c : cases) {
        EXPECT_EQ(int16_of(c.in), c.s) << c.in;
        EXPECT_EQ(uint16_of(c.in), c.u) << c.in;
    }
    EXPECT_EQ(int32_of(0x100000001LL), 1);
    EXPECT_EQ(int16_of_double(70000.9), 4464);
    EXPECT_EQ(int16_of_double(0.0 / 0.0), 0);
}
