/*
 * Fills symbols of the main package with a scalar, an array and a hash, resets them by the first
 * letter of their names, and reads them back through emptied(). The package and its symbols
 * outlive a single test, so each test fills what it examines. The environment and pattern tests
 * swap a global pointer for a local object and put the old one back at the end.
 */
#include <gtest/gtest.h>
#include <string>
#include "values/str.h"
#include "values/array.h"
#include "values/hash.h"
#include "values/stab.h"
#include "compiler/tree/spat.h"
#include "platform/platform.h"

namespace {

HASH *main_package() {
    static HASH *pkg = sym_make_main_package();
    return pkg;
}

// A symbol with a scalar, a one-element array and a one-key hash.
STAB *filled(const char *name) {
    STAB *s = sym_lookup(name, 1);
    str_set_text(stab_scalar(s), "value");
    sym_ensure_array(s);
    ary_put(stab_array(s), 0, str_from_text("elem", 0));
    sym_ensure_hash(s);
    htab_put(stab_hash(s), "k", 1, str_from_text("v", 0), htab_hash_key(stab_hash(s), "k", 1));
    return s;
}

// True when all three values are empty, so a false result shows only that at least one of them
// kept its content.
bool emptied(STAB *s) {
    STR *sv = stab_scalar(s);
    return sv->length == 0 && !sv->num_ok && ary_last_index(stab_array(s)) == -1 &&
           htab_get(stab_hash(s), "k", 1, 0) == &str_undef_value;
}

TEST(Reset, RangeEmptiesEveryVariableOfThoseInitials) {
    HASH *pkg = main_package();
    STAB *apple = filled("apple"), *bean = filled("bean"), *cherry = filled("cherry"),
         *date = filled("date"), *upper = filled("Apple");
    STAB *number = sym_lookup("count", 1);
    str_set_number(stab_scalar(number), 5);
    // The range takes in apple, bean, cherry and count; "date" lies past its end, and "Apple"
    // begins with a different byte.
    str_reset_vars("a-c", pkg);
    EXPECT_TRUE(emptied(apple));
    EXPECT_TRUE(emptied(bean));
    EXPECT_TRUE(emptied(cherry));
    EXPECT_FALSE(emptied(date));
    EXPECT_FALSE(emptied(upper));
    EXPECT_EQ(stab_scalar(apple)->flags, SF_TEXT_OK) << "a text becomes the empty text";
    STR *n = stab_scalar(number);
    EXPECT_FALSE(n->num_ok || n->flags) << "a number-only value becomes undefined";
    str_reset_vars("dA", pkg);
    EXPECT_TRUE(emptied(date));
    EXPECT_TRUE(emptied(upper));
    str_reset_vars("\xff-\xfe~-\x7f", pkg);  // codes past the buckets name nothing
}

TEST(Reset, EnvironmentIsCutToEmpty) {
    HASH *pkg = main_package();
    char entry[] = "HOME=/h";
    char *vec[] = {entry, nullptr};
    char **saved = plat_environ;
    plat_environ = vec;
    STAB *env = sym_lookup("ENV", 1);
    sym_ensure_hash(env);
    htab_put(stab_hash(env), "HOME", 4, str_from_text("/h", 0), htab_hash_key(stab_hash(env), "HOME", 4));
    str_reset_vars("E", pkg);
    EXPECT_EQ(htab_get(stab_hash(env), "HOME", 4, 0), &str_undef_value);
    EXPECT_EQ(plat_environ[0], nullptr);
    EXPECT_EQ(plat_getenv("HOME"), nullptr);
    // vec lives on this test's stack, so the global must stop pointing at it before the test
    // returns.
    plat_environ = saved;
}

TEST(Reset, EmptyTextRearmsOnceOnlyPatterns) {
    HASH *pkg = main_package();
    SPAT second{}, first{};
    second.flags = SPAT_USED | SPAT_ONCE;
    // The extra SPAT_FOLD shows that the reset clears SPAT_USED alone and leaves the other flags.
    first.flags = SPAT_USED | SPAT_ONCE | SPAT_FOLD;
    first.next = &second;
    SPAT *saved = pkg->patterns;
    pkg->patterns = &first;
    STAB *apple = filled("avocado");
    str_reset_vars("", pkg);
    EXPECT_EQ(first.flags, SPAT_ONCE | SPAT_FOLD);
    EXPECT_EQ(second.flags, SPAT_ONCE);
    EXPECT_FALSE(emptied(apple)) << "the empty text resets no variable";
    pkg->patterns = saved;
}

}  // namespace
