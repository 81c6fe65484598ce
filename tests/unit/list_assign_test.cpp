// What a script sees badly: a whole-%ENV assignment replaces the process
// environment itself (the vector children get), a local one leaves it; the
// byte order of sort without a routine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/tree/expr.h"
#include "exec/run/eval.h"
#include "exec/lists/ops.h"
#include "exec/run/save.h"
#include "platform/platform.h"
#include "tests/unit/ops_fixture.h"
#include "values/hash.h"
#include "values/magic.h"
#include "values/stab.h"

namespace {

class EnvAssignTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        if (!sym_main_package) sym_make_main_package();
        if (!savestack) save_init();
    }
    // (%ENV) = values, with the node flags given.
    void assign_env(uint16_t flags, const std::vector<V> &values) {
        STR *marker = result();
        marker->state = SS_WHOLE_HASH;
        marker->num.datum = sym_lookup("ENV", 1);
        ary_put(stack, 0, marker);
        int16_t top = push(0, values);
        EXPR *e = expr_alloc(2);
        e->flags = flags;
        int16_t arglast[ARGLAST_SIZE] = {-1, 0, top};
        do_assign(e, G_SCALAR, arglast);
        expr_free_node(e);
        marker->state = SS_PLAIN;
    }
    static int env_count() {
        int n = 0;
        while (plat_environ[n]) n++;
        return n;
    }
};

TEST_F(EnvAssignTest, WholeHashReplacesTheProcessEnvironment) {
    ASSERT_NE(plat_getenv("PATH"), nullptr);
    int16_t level = savestack->fill;
    assign_env(EF_LOCAL, {"ONLY", "local"});
    EXPECT_NE(plat_getenv("PATH"), nullptr);
    EXPECT_EQ(plat_getenv("ONLY"), nullptr);
    restorelist(level);

    assign_env(0, {"A1", "x", "B2", "y", "A1", "z", "odd"});
    EXPECT_EQ(env_count(), 2);
    EXPECT_STREQ(plat_getenv("A1"), "z");
    EXPECT_STREQ(plat_getenv("B2"), "y");
    EXPECT_EQ(plat_getenv("PATH"), nullptr);
    EXPECT_EQ(plat_getenv("odd"), nullptr);
    // The new elements carry the environment magic: changing one later
    // changes the process environment.
    STR *v = htab_get(stab_hash(sym_lookup("ENV", 1)), "B2", 2, 0);
    str_set_text(v, "w");
    ASSERT_NE(v->link, nullptr);
    mg_set(v->link, v);
    EXPECT_STREQ(plat_getenv("B2"), "w");
}

TEST(SortCompare, BytesUnsignedShorterFirst) {
    struct {
        std::string a, b;
        int sign;
    } cases[] = {
        {"a", "ab", -1}, {"ab", "b", -1}, {"b", "a", 1}, {"", "", 0}, {"", "x", -1},
        {"\xff", "a", 1},                          // bytes compare unsigned
        {std::string("a\0b", 3), std::string("a\0a", 3), 1},   // NUL bytes are bytes
        {"10", "9", -1},
    };
    for (auto &c : cases) {
        STR *a = make_value(V(c.a));
        STR *b = make_value(V(c.b));
        int r = sort_cmp_string(&a, &b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        str_release(a);
        str_release(b);
    }
}

}  // namespace
