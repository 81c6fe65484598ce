/*
 * Drives the save stack the way nested scopes do: a test notes savestack->fill as its level, saves
 * some variables, changes them, and calls restorelist with that level to undo every entry above
 * it. The stack is one global shared by all tests, so the fixture empties it before each of them.
 * Beyond plain values, the tests cover what a restore must respect: the identity of a scalar, its
 * magic, ownership of the values pointed to, and glob records that are aliased or copied.
 */
#include <gtest/gtest.h>

#include <string>

#include "compiler/tree/cmd.h"
#include "exec/run/save.h"
#include "values/array.h"
#include "values/hash.h"
#include "values/magic.h"
#include "values/stab.h"
#include "values/str.h"

namespace {

// Makes sure the main package and the save stack exist, creating them just once, since both are
// globals that outlast a test.
class SaveStack : public testing::Test {
protected:
    void SetUp() override {
        if (!sym_main_package) sym_make_main_package();
        if (!savestack) save_init();
        cmd_current = &cmd_compiling;
        // Level -1 is the empty stack, so this also undoes entries that an earlier test left
        // behind.
        restorelist(-1);
    }
};

TEST_F(SaveStack, StartsEmptyWithRoomForSixtyFour) {
    EXPECT_EQ(savestack->fill, -1);
    EXPECT_GE(savestack->max, 63);
    STR **base = savestack->base;
    int16_t x = 0;
    // From a fill of -1, 64 entries take the indexes 0 to 63, which exactly uses up a max of 63.
    for (int i = 0; i < 64; i++) save_int(&x);
    EXPECT_EQ(savestack->base, base);  // no growth
    restorelist(-1);
}

TEST_F(SaveStack, EveryKindInNestedScopesComesBackNewestFirst) {
    int16_t i16 = 1;
    int32_t i32 = 100000;
    int dummy1, dummy2;
    void *ptr = &dummy1;
    STR *a = str_from_text("a", 0), *b = str_from_text("b", 0);
    STR *vptr = a;
    ARRAY *stack_a = ary_create(nullptr), *stack_b = ary_create(nullptr);
    ARRAY *result = stack_a;
    STR *scalar = str_from_text("outer", 0);

    // The level is the fill before the first save; restoring to it removes the entries above and
    // keeps those at or below it.
    int16_t outer = savestack->fill;
    save_int(&i16);
    save_long(&i32);
    save_pointer(&ptr);
    save_value_ptr(&vptr);
    save_stack_ptr(&result);
    save_scalar(scalar);
    i16 = -2;
    i32 = -7;
    ptr = &dummy2;
    vptr = b;
    result = stack_b;
    str_set_text(scalar, "middle");

    int16_t inner = savestack->fill;
    // The same int now has two entries, holding 1 and -2. Undoing the newer one gives -2 and the
    // older one then gives 1; the opposite order would end with -2.
    save_int(&i16);
    save_scalar(scalar);
    save_scalar(scalar);  // twice in one scope: back to the first saved state
    i16 = 30000;
    str_set_text(scalar, "inner");
    str_set_text(scalar, "inner2");

    // Only the three inner entries go, so the outer changes to i32, the pointers and the scalar's
    // "middle" are still in force.
    restorelist(inner);
    EXPECT_EQ(i16, -2);
    EXPECT_STREQ(str_text(scalar), "middle");
    EXPECT_EQ(savestack->fill, inner);

    restorelist(inner);  // the current level: nothing to do
    EXPECT_EQ(savestack->fill, inner);

    restorelist(outer);
    EXPECT_EQ(i16, 1);
    EXPECT_EQ(i32, 100000);
    EXPECT_EQ(ptr, &dummy1);
    EXPECT_EQ(vptr, a);
    EXPECT_EQ(result, stack_a);
    EXPECT_STREQ(str_text(scalar), "outer");
    EXPECT_NE(a->state, SS_FREED);  // a saved pointer does not own its value
    str_release(a);
    str_release(b);
    str_release(scalar);
    ary_destroy(stack_a);
    ary_destroy(stack_b);
}

TEST_F(SaveStack, ScalarKeepsItsIdentityAndMagic) {
    STAB *sep = sym_lookup(",", 3);
    STR *sv = stab_scalar(sep);
    str_attach_magic(sv, sep, 0, nullptr, 0);
    str_set_text(sv, "-");
    // Setting the text alone does not finish the assignment: mg_set carries it on to mg_ofs, so
    // both calls are made each time.
    mg_set(sv->link, sv);
    int16_t level = savestack->fill;
    save_scalar(sv);
    str_set_text(sv, "+");
    mg_set(sv->link, sv);
    EXPECT_STREQ(mg_ofs, "+");
    restorelist(level);
    // The symbol must still hold the very same STR, because other places may keep a pointer to it.
    EXPECT_EQ(stab_scalar(sep), sv);
    EXPECT_STREQ(str_text(sv), "-");
    EXPECT_STREQ(mg_ofs, "-");  // the magic assignment reruns on restore
}

TEST_F(SaveStack, ValueWithFrontOffsetIsSavedWhole) {
    STR *sv = str_from_text("abcdef", 0);
    // The value is now "def", starting three bytes into its old text; a save that ignored the
    // offset would bring back the wrong bytes.
    str_drop_front(sv, sv->buf + 3);
    int16_t level = savestack->fill;
    save_scalar(sv);
    str_set_text(sv, "changed");
    restorelist(level);
    EXPECT_STREQ(str_text(sv), "def");
    str_release(sv);
}

TEST_F(SaveStack, LocalArrayAndHash) {
    STAB *s = sym_lookup("localAgg", 3);
    ARRAY *old_array = stab_array(sym_ensure_array(s));
    ary_append(old_array, str_from_text("kept", 0));
    HASH *old_hash = stab_hash(sym_ensure_hash(s));
    htab_put(old_hash, "k", 1, str_from_text("v", 0), 0);

    int16_t level = savestack->fill;
    // save_array puts the old array aside and returns the new empty one that the symbol holds from
    // here on; save_hash does the same for the hash.
    ARRAY *scoped = save_array(s);
    HASH *scoped_hash = save_hash(s);
    EXPECT_NE(scoped, old_array);
    EXPECT_EQ(stab_array(s), scoped);
    EXPECT_EQ(scoped->fill, -1);
    EXPECT_EQ(stab_hash(s), scoped_hash);
    EXPECT_EQ(htab_get(scoped_hash, "k", 1, 0), &str_undef_value);
    ary_append(scoped, str_from_text("scoped", 0));
    htab_put(scoped_hash, "k", 1, str_from_text("scoped", 0), 0);
    restorelist(level);
    EXPECT_EQ(stab_array(s), old_array);
    // What was appended in the scope went to the other array, so element 0 is still the outer one.
    EXPECT_STREQ(str_text(ary_get(old_array, 0, 0)), "kept");
    EXPECT_EQ(stab_hash(s), old_hash);
    EXPECT_STREQ(str_text(htab_get(old_hash, "k", 1, 0)), "v");

    // A symbol without an array gets one made to be saved.
    STAB *none = sym_lookup("noAggYet", 3);
    // With nothing there to save, the call must still leave the symbol with an array after the
    // restore.
    save_array(none);
    restorelist(level);
    EXPECT_NE(stab_array(none), nullptr);
}

TEST_F(SaveStack, RecursionSavesTheListAndRestartsCounters) {
    // A foreach counter holds no value of its own; the number and the text
    // are node values, which an inner call may be handed as arguments.
    STR *vals[4] = {nullptr, str_alloc(0), str_from_number(1.25), str_from_text("two", 0)};
    vals[1]->num.counter = 5;
    int16_t level = savestack->fill;
    // The list is counted from 1: vals[0] is a null slot that is not saved, and 3 is the last
    // index as well as the count.
    save_list(vals, 3);
    // The running counter, 5 here, is set to -1 so that an inner call starts its own loop from the
    // beginning, while the number and text stay readable.
    EXPECT_EQ(vals[1]->num.counter, -1);
    EXPECT_EQ(str_number(vals[2]), 1.25);
    EXPECT_STREQ(str_text(vals[3]), "two");
    vals[1]->num.counter = 2;
    str_set_number(vals[2], 7);
    str_set_text(vals[3], "inner");
    restorelist(level);
    EXPECT_EQ(vals[1]->num.counter, 5);
    EXPECT_EQ(str_number(vals[2]), 1.25);
    EXPECT_STREQ(str_text(vals[3]), "two");
    for (int i = 1; i <= 3; i++) str_release(vals[i]);
}

TEST_F(SaveStack, RecursionSavesNestedLevelsOfNumbersInOrder) {
    // Two levels of the same list; an inner level gives a number a text.
    STR *vals[3] = {nullptr, str_from_number(3), str_from_number(4)};
    int16_t outer = savestack->fill;
    save_list(vals, 2);
    str_set_number(vals[1], 30);
    // The inner level records 30 and 4, the outer one 3 and 4, so each restore has its own number
    // to bring back.
    int16_t inner = savestack->fill;
    save_list(vals, 2);
    str_set_text(vals[1], "text");
    str_set_number(vals[2], 400);
    restorelist(inner);
    EXPECT_EQ(str_number(vals[1]), 30);
    EXPECT_EQ(str_number(vals[2]), 4);
    restorelist(outer);
    EXPECT_EQ(str_number(vals[1]), 3);
    // vals[1] held the text "text" in the inner scope; asking for its text now must give one made
    // from the number 3, not that leftover.
    EXPECT_STREQ(str_text(vals[1]), "3");
    EXPECT_EQ(str_number(vals[2]), 4);
    for (int i = 1; i <= 2; i++) str_release(vals[i]);
}

// local(*name): the symbol gets a fresh record for the scope and its own
// back afterwards, and what it aliased during the scope stays alive.
TEST_F(SaveStack, LocalGlobRestoresAndLeavesAliasesIntact) {
    STAB *name = sym_lookup("localGlob", 3);
    str_set_text(stab_scalar(name), "own");
    STR *own = stab_scalar(name);
    STAB *other = sym_lookup("otherGlob", 3);
    str_set_text(stab_scalar(other), "other");

    int16_t level = savestack->fill;
    save_scalar(name);             // local(*localGlob)
    str_copy(name, nullptr);       // ... assigned nothing
    mg_set(name->link, name);
    // The scope works on a scalar of its own, so writes to the symbol cannot reach the saved one.
    EXPECT_NE(stab_scalar(name), own);
    str_copy(name, sym_glob_value(other));  // *localGlob = *otherGlob
    mg_set(name->link, name);
    // The alias shares the other symbol's scalar instead of copying it, so a restore that released
    // it would destroy otherGlob's value.
    EXPECT_EQ(stab_scalar(name), stab_scalar(other));
    restorelist(level);
    EXPECT_EQ(stab_scalar(name), own);
    EXPECT_STREQ(str_text(own), "own");
    EXPECT_STREQ(str_text(stab_scalar(other)), "other");  // no release behind its back

    // A copy of a record taken inside the scope outlives the scope, however
    // the copy was made.
    for (bool as_value : {true, false}) {
        save_scalar(name);
        str_copy(name, nullptr);
        mg_set(name->link, name);
        str_set_text(stab_scalar(name), "scoped");
        STR *copy = str_alloc(0);
        // One round copies the symbol's glob value, the other the symbol itself; both have to keep
        // the scoped record alive.
        str_copy(copy, as_value ? sym_glob_value(name) : static_cast<STR *>(name));
        STR *dup = str_duplicate(copy);
        // The symbol returns to its own record here, leaving copy and dup as the ones that still
        // refer to the scoped record.
        restorelist(level);
        EXPECT_STREQ(str_text(sym_glob_record(copy)->scalar), "scoped");
        EXPECT_STREQ(str_text(sym_glob_record(dup)->scalar), "scoped");
        EXPECT_EQ(stab_scalar(name), own);
        str_release(copy);
        str_release(dup);
    }
}

TEST_F(SaveStack, SymbolDestroyReleasesItsValues) {
    STAB *s = sym_lookup("doomed", 3);
    STR *element = str_from_text("x", 0);
    ary_append(stab_array(sym_ensure_array(s)), element);
    int16_t level = savestack->fill;
    // This only queues the destruction; the values go when restorelist reaches the entry.
    save_stab_destroy(s);
    restorelist(level);
    EXPECT_EQ(element->state, SS_FREED);
    // The symbol itself survives as a glob with its array pointer cleared, so no pointer to the
    // released array remains in it.
    EXPECT_TRUE(stab_is_glob(s));
    EXPECT_EQ(stab_array(s), nullptr);
}

TEST_F(SaveStack, CorruptLevelsAndKindsArePanics) {
    // EXPECT_EXIT runs the statement in a child process, so the panic ends the child and the save
    // stack of this process is unchanged.
    EXPECT_EXIT(restorelist(-2), testing::ExitedWithCode(255), "panic: corrupt saved stack index");
    STR *bogus = str_alloc(0);
    bogus->state = SAVE_NUMBER + 1;  // one past the last kind
    ary_append(savestack, bogus);
    EXPECT_EXIT(restorelist(-1), testing::ExitedWithCode(255), "panic: restorelist inconsistency");
    // The bogus entry is still on this process's stack; left there, the restorelist(-1) in the
    // next SetUp would panic on it.
    ary_take_last(savestack);
    str_release(bogus);
}

}  // namespace
