/*
 * Checks how a name finds its symbol and package, what a new symbol holds, and when the record of
 * slots behind it may be shared or released. Lookups depend on global state: the main package, the
 * current package and the statement in cmd_current, which the fixture sets before each test. The
 * main table lives as long as the process, so symbols made by one test are still there in the
 * next. Tests therefore use names of their own, or swap in a fresh table where the whole contents
 * matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/tree/cmd.h"
#include "values/array.h"
#include "values/hash.h"
#include "values/magic.h"
#include "values/stab.h"
#include "values/str.h"

namespace {

class Symbols : public testing::Test {
protected:
    // The main package is made only once, but the current package and statement are set each time
    // because lookups read them.
    void SetUp() override {
        if (!sym_main_package) sym_make_main_package();
        sym_current_package = sym_main_package;
        cmd_current = &cmd_compiling;
    }
    void TearDown() override { sym_current_package = sym_main_package; }

    // A package is the hash of a symbol named "_" plus the package name. Such a name goes to main
    // whatever package is current, so a second call with the same name returns the same hash, and
    // pkg_name is set only the first time.
    static HASH *package(const char *name) {
        STAB *s = sym_lookup((std::string("_") + name).c_str(), 1);
        sym_ensure_hash(s);
        if (!stab_hash(s)->pkg_name) stab_hash(s)->pkg_name = strdup(name);
        return stab_hash(s);
    }
};

TEST_F(Symbols, NamesGoToTheirPackages) {
    HASH *p = package("P");
    sym_current_package = p;
    // P is current, so a plain name lands there. The special names, and names that start with an
    // underscore or a digit, go to main. An apostrophe picks the package before it, and an empty
    // package name means main: "'x" and "main'x" are one symbol.
    struct { const char *name; HASH *table; const char *bare; } cases[] = {
        {"x", p, "x"},
        {"STDIN", sym_main_package, "STDIN"},
        {"ARGV", sym_main_package, "ARGV"},
        {"ENV", sym_main_package, "ENV"},
        {"ARGVOUT", sym_main_package, "ARGVOUT"},
        {"STDINX", p, "STDINX"},  // only the exact names are forced
        {"_", sym_main_package, "_"},
        {"_x", sym_main_package, "_x"},
        {"1", sym_main_package, "1"},
        {"'x", sym_main_package, "x"},
        {"main'x", sym_main_package, "x"},
        {"x'", p, "x'"},  // a trailing apostrophe qualifies nothing
        {"P'y", p, "y"},
    };
    for (auto &c : cases) {
        STAB *s = sym_lookup(c.name, 1);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(stab_package(s), c.table) << c.name;
        EXPECT_STREQ(stab_name(s), c.bare) << c.name;
    }
    EXPECT_EQ(sym_lookup("'x", 0), sym_lookup("main'x", 0));
}

TEST_F(Symbols, RunningStatementDecidesThePackage) {
    HASH *q = package("Q");
    CMD running{};
    // The current package is still main here, so finding Q shows that a running statement's own
    // package wins. With cmd_compiling as the statement, sym_current_package decides again.
    running.package = q;
    cmd_current = &running;
    STAB *s = sym_lookup("runvar", 1);
    EXPECT_EQ(stab_package(s), q);
    // Also needed because running is a local and cmd_current must not outlive it.
    cmd_current = &cmd_compiling;
    EXPECT_EQ(stab_package(sym_lookup("runvar", 1)), sym_main_package);
}

TEST_F(Symbols, NestedPackagesLiveInTheirParents) {
    // One lookup makes both packages on the way. B's symbol "_B" sits in A's table, not in main,
    // while B's pkg_name holds the full path "A'B".
    STAB *x = sym_lookup("A'B'x", 1);
    ASSERT_NE(x, nullptr);
    HASH *ab = stab_package(x);
    EXPECT_STREQ(ab->pkg_name, "A'B");
    STAB *a_sym = sym_lookup("_A", 0);
    ASSERT_NE(a_sym, nullptr);
    STAB *b_sym = sym_lookup("A'_B", 0);
    ASSERT_NE(b_sym, nullptr);
    EXPECT_EQ(stab_package(b_sym), stab_hash(a_sym));
    EXPECT_EQ(stab_hash(b_sym), ab);
    EXPECT_STREQ(stab_hash(a_sym)->pkg_name, "A");
}

TEST_F(Symbols, LongPackageNamesAreKeptWhole) {
    std::string pkg(600, 'L');
    std::string name = pkg + "'v";
    STAB *s = sym_lookup(name.c_str(), 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(stab_package(s)->pkg_name), pkg);
    EXPECT_EQ(sym_lookup(name.c_str(), 0), s);
    STR *q = str_alloc(0);
    sym_value_qualified_name(q, s);
    EXPECT_EQ(std::string(str_text(q)), pkg + "'v");
    str_release(q);
}

TEST_F(Symbols, LookingWithoutCreateMakesNothing) {
    // The count of main must stay the same: a failed lookup may add neither the symbol nor the
    // package in front of it.
    int16_t used = sym_main_package->used;
    EXPECT_EQ(sym_lookup("neverMade", 0), nullptr);
    EXPECT_EQ(sym_lookup("Nopkg'y", 0), nullptr);
    EXPECT_EQ(sym_lookup("_Nopkg", 0), nullptr);
    EXPECT_EQ(sym_lookup("'neverMain", 0), nullptr);
    EXPECT_EQ(sym_main_package->used, used);
    // A missing key gives the shared undefined value, not null, so the test compares addresses.
    EXPECT_EQ(htab_get(sym_main_package, "neverMade", 9, 0), &str_undef_value);
}

TEST_F(Symbols, SeenTwiceMarks) {
    // Mode 1 creates a symbol unmarked. A later lookup that finds it sets the mark, even with mode
    // 0, and mode 3 creates it already marked.
    STAB *once = sym_lookup("seenOnce", 1);
    EXPECT_FALSE(once->flags & SF_SEEN_TWICE);
    STAB *again = sym_lookup("seenLater", 1);
    EXPECT_EQ(sym_lookup("seenLater", 0), again);
    EXPECT_TRUE(again->flags & SF_SEEN_TWICE);
    EXPECT_TRUE(sym_lookup("madeMarked", 3)->flags & SF_SEEN_TWICE);
}

TEST_F(Symbols, NewSymbolsHaveSlotsAndDigitNamesAreMagical) {
    // A new symbol records the line being compiled; it is set back so that later symbols do not
    // carry 42.
    cmd_compiling.line = 42;
    STAB *s = sym_lookup("fresh", 1);
    cmd_compiling.line = 0;
    ASSERT_TRUE(stab_is_glob(s));
    STAB_SLOTS *sl = stab_slots(s);
    EXPECT_STREQ(sl->tag, "StB");
    EXPECT_NE(sl->scalar, nullptr);
    EXPECT_EQ(sl->array, nullptr);
    EXPECT_EQ(sl->hash, nullptr);
    EXPECT_EQ(sl->self, s);
    EXPECT_EQ(sl->line, 42);
    EXPECT_EQ(s->link->magic_kind, '*');

    // Only a name made wholly of digits gets a magical scalar; "x12" stays ordinary.
    STAB *d = sym_lookup("12", 1);
    EXPECT_TRUE(stab_slots(d)->sym_flags & SYMF_MAGIC_SCALAR);
    ASSERT_NE(stab_scalar(d)->link, nullptr);
    EXPECT_EQ(stab_scalar(d)->link->magic_kind, 0);
    EXPECT_FALSE(stab_slots(sym_lookup("x12", 1))->sym_flags & SYMF_MAGIC_SCALAR);

    sym_ensure_array(s);
    sym_ensure_hash(s);
    EXPECT_NE(stab_array(s), nullptr);
    EXPECT_EQ(stab_hash(s)->coeff_count, 128);
    // The array's length variable points back to the symbol that owns the array.
    EXPECT_EQ(stab_array(s)->lenvar->link->num.owner, s);
}

TEST_F(Symbols, GeneratedAndFileSymbols) {
    // The numbers come from a running counter, so these exact names hold only if nothing in this
    // process has generated a symbol before.
    STAB *g0 = sym_generate();
    STAB *g1 = sym_generate();
    EXPECT_STREQ(stab_name(g0), "_GEN_0");
    EXPECT_STREQ(stab_name(g1), "_GEN_1");
    EXPECT_EQ(stab_package(g0), sym_main_package);

    STAB *f = sym_source_file("script.vk");
    EXPECT_STREQ(stab_name(f), "_<script.vk");
    EXPECT_STREQ(str_text(stab_scalar(f)), "script.vk");
    EXPECT_EQ(stab_array(f), nullptr);
    // A source file's symbol gets its array and hash only while the debugger flag is set; without
    // it the array stays null.
    mg_debugger = 1;
    STAB *fd = sym_source_file("debugged.vk");
    mg_debugger = 0;
    EXPECT_NE(stab_array(fd), nullptr);
    EXPECT_NE(stab_hash(fd), nullptr);
}

TEST_F(Symbols, QualifiedNameOfAGlobValue) {
    HASH *p = package("Pk");
    sym_current_package = p;
    STAB *s = sym_lookup("thing", 1);
    // The starting text is a marker: if it is still there after the call, nothing was written,
    // which is what the plain text case at the end expects.
    STR *q = str_from_text("unchanged", 0);
    sym_value_qualified_name(q, s);
    EXPECT_STREQ(str_text(q), "Pk'thing");
    // A copy of the glob value names the same symbol.
    STR *copy = str_alloc(0);
    str_copy(copy, s);
    str_set_text(q, "unchanged");
    sym_value_qualified_name(q, copy);
    EXPECT_STREQ(str_text(q), "Pk'thing");
    // A plain text is no glob value.
    str_set_text(q, "unchanged");
    STR *plain = str_from_text("StB", 0);
    sym_value_qualified_name(q, plain);
    EXPECT_STREQ(str_text(q), "unchanged");
    str_release(q);
    str_release(copy);
    str_release(plain);
}

TEST_F(Symbols, ForgedSlotRecordTextStaysAText) {
    // The text has the exact size of a slot record and starts with its tag, including the closing
    // NUL. Size and tag alone must therefore not make a glob, or the filler bytes would be used as
    // pointers.
    std::string forged(kStabSlotsSize, '\xAA');
    std::memcpy(forged.data(), "StB", 4);
    STR *v = str_from_text(forged.data(), static_cast<uint32_t>(forged.size()));
    EXPECT_FALSE(stab_is_glob(v));
    // Assigning it to a symbol as a whole takes it as a name.
    STAB *target = sym_lookup("forgedTarget", 1);
    str_copy(target, v);
    // The copy only moves the text in; mg_set then handles it as an assignment to the symbol,
    // which must end up with usable slots.
    mg_set(target->link, target);
    EXPECT_TRUE(stab_is_glob(target));
    EXPECT_NE(stab_slots(target)->self, nullptr);
    str_set_number(stab_scalar(target), 5);  // the slots are real
    str_release(v);
}

TEST_F(Symbols, ReleasingSlotsSparesSharedValues) {
    // *alias = *orig: the alias holds orig's record.
    STAB *orig = sym_lookup("origVar", 1);
    str_set_text(stab_scalar(orig), "kept");
    STAB *alias = sym_lookup("aliasVar", 1);
    // After mg_set both symbols point at one record, so their scalars are the same object, not
    // equal copies.
    str_copy(alias, sym_glob_value(orig));
    mg_set(alias->link, alias);
    EXPECT_EQ(stab_scalar(alias), stab_scalar(orig));
    sym_release_slots(alias);
    EXPECT_STREQ(str_text(stab_scalar(orig)), "kept");
    // Releasing the alias gives it a record of its own and leaves orig's text untouched.
    EXPECT_NE(stab_scalar(alias), stab_scalar(orig));

    // A symbol whose record was handed out keeps what the copy points at.
    STR *copy = str_alloc(0);
    str_copy(copy, sym_glob_value(orig));
    // This time the original is released while a copy still refers to its record. The record must
    // survive for the copy, and orig goes on with a new, empty one.
    sym_release_slots(orig);
    EXPECT_STREQ(str_text(sym_glob_record(copy)->scalar), "kept");
    EXPECT_TRUE(stab_is_glob(orig));  // still usable, empty
    EXPECT_EQ(stab_scalar(orig)->flags, 0);
    str_release(copy);

    // A private record is released.
    STAB *priv = sym_lookup("privVar", 1);
    STR *element = str_from_text("gone", 0);
    ary_append(stab_array(sym_ensure_array(priv)), element);
    sym_release_slots(priv);
    // With no other holder the contents really go. The element's state can still be read after the
    // release and tells that it was freed.
    EXPECT_EQ(element->state, SS_FREED);
    EXPECT_EQ(stab_array(priv), nullptr);
}

TEST_F(Symbols, SingleUseReportGoesByBucketAndChain) {
    // Run in a fresh table so earlier tests' names do not show up.
    HASH *saved = sym_main_package;
    HASH *fresh = htab_create(0);
    fresh->pkg_name = strdup("main");
    // The switch comes before sym_source_file, so the file's symbol is made in the fresh table
    // too.
    sym_main_package = sym_current_package = fresh;
    cmd_compiling.file = sym_source_file("t.vk");
    int line = 1;
    for (const char *n : {"beta", "alpha", "Zed", "apple", "twice", "_under", "9nine", "Alpha"}) {
        cmd_compiling.line = static_cast<uint16_t>(line++);
        sym_lookup(n, 1);
    }
    sym_lookup("twice", 1);
    testing::internal::CaptureStderr();
    sym_warn_single_use('A', 'Z');
    sym_warn_single_use('a', 'z');
    std::string err = testing::internal::GetCapturedStderr();
    std::vector<std::string> order;
    for (size_t at = 0; (at = err.find("Possible typo: \"", at)) != std::string::npos;) {
        // 16 is the length of the searched text with its opening quote, so at now stands on the
        // first letter of the name.
        at += 16;
        order.push_back(err.substr(at, err.find('"', at) - at));
    }
    // "twice" was looked up again, and "_under" and "9nine" start outside both letter ranges, so
    // none of them is reported. "apple" comes before "alpha" although it was made later: the order
    // is neither alphabetical nor that of creation.
    EXPECT_EQ(order, (std::vector<std::string>{"Alpha", "Zed", "apple", "alpha", "beta"}));
    // Each names the line where the symbol was made.
    EXPECT_NE(err.find("Possible typo: \"apple\" at t.vk line 4.\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Possible typo: \"Alpha\" at t.vk line 8.\n"), std::string::npos) << err;
    // The file symbol belongs to the fresh table, so the statement must let go of it before the
    // saved table returns for the other tests.
    cmd_compiling.line = 0;
    cmd_compiling.file = nullptr;
    sym_main_package = sym_current_package = saved;
}

}  // namespace
