/*
 * Checks which string values count as numeric, with a table of texts, each put in a fresh string
 * and released after its check, and a value made from a number.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "exec/run/eval.h"
#include "values/str.h"

namespace {

TEST(StrIsNumeric, TextsThatLookLikeNumbers) {
    struct Case {
        const char *text;
        int numeric;
    };
    // A lone "." or "+" counts as numeric; blank text and hexadecimal do not.
    const Case cases[] = {
        {" 12 ", 1}, {"-3.5e2", 1}, {".", 1}, {"+", 1}, {"7", 1}, {"1.", 1}, {"1e+5", 1}, {" \t5\n", 1},
        {"", 0},     {"   ", 0},    {"1x", 0}, {"e5", 0}, {"1e5x", 0}, {"--1", 0}, {"0x10", 0},
    };
    for (const Case &c : cases) {
        STR *s = str_from_text(c.text, static_cast<uint32_t>(strlen(c.text)));
        EXPECT_EQ(str_is_numeric(s), c.numeric) << '"' << c.text << '"';
        str_release(s);
    }
}

TEST(StrIsNumeric, PureNumberIsNumeric) {
    STR *s = str_from_number(42);
    EXPECT_EQ(str_is_numeric(s), 1);
    str_release(s);
}

}  // namespace
