// The shape of interpolation templates: cookies, the expression list, and in
// patterns the choice between a subscript and a character class or count.
#include <gtest/gtest.h>

#include "compiler/tree/expr.h"
#include "tests/unit/exec_harness.h"

namespace {

// Compiles text (as a pattern when pattern is set) in a child and returns
// the template's bytes, then "|" and the expression list's item count.
std::string compile(const std::string &setup, const std::string &text, bool pattern = false) {
    SCRIPT_RUN r = run_in_child([&] {
        CMD *c = exec_test_compile(setup.empty() ? ";" : setup);
        exec_test_run_main_once(c);
        interp_keep_list = pattern ? "|)" : "";
        STR *s = str_from_text(text.data(), static_cast<uint32_t>(text.size()));
        interp_compile(s);
        fwrite(s->buf, 1, s->length, stdout);
        printf("|%d", s->num.exprs ? s->num.exprs->count : -1);
    });
    return r.out + r.err;
}

}  // namespace

TEST(InterpTemplate, CookiesAndList) {
    EXPECT_EQ(compile("", "a$x b"), "a$a b|1");
    EXPECT_EQ(compile("push(@a, 1);", "@a"), "$a|1");
    EXPECT_EQ(compile("", "x@y"), "x@y|-1");
    // A literal '$' is a cookie of its own, so a case directive after it
    // cannot be mistaken for one.
    EXPECT_EQ(compile("", "cost $"), "cost $b$|-1");
    EXPECT_EQ(compile("", "\\Ucost $"), "$cUcost $b$$cE|-1");
    EXPECT_EQ(compile("", "${name}x"), "$ax|1");
    EXPECT_EQ(compile("", "\\$x"), "$b$x|-1");
}

TEST(InterpTemplate, PatternBracketsAndBraces) {
    const char *arrays = "push(@x, 1); $h{'k'} = 1;";
    // In a pattern the escaped sigil keeps its backslash.
    EXPECT_EQ(compile("", "\\$x", true), "\\$b$x|-1");
    EXPECT_EQ(compile(arrays, "$x[abc]", true), "$a[abc]|1");
    EXPECT_EQ(compile(arrays, "$x[1]", true), "$a|1");
    EXPECT_EQ(compile(arrays, "$x[$i]", true), "$a|1");
    EXPECT_EQ(compile(arrays, "$h{3}", true), "$a{3}|1");
    EXPECT_EQ(compile(arrays, "$h{key}", true), "$a|1");
    EXPECT_EQ(compile(arrays, "$h{10,20}", true), "$a|1");
    EXPECT_EQ(compile(arrays, "$h{1,2}", true), "$a{1,2}|1");
    EXPECT_EQ(compile("", "a$|b", true), "a$b$|b|-1");
}
