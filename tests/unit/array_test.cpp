/*
 * Drives the array through its public calls and then inspects its fields directly: base is the
 * allocated vector, items the first element in it, fill the last index and max the highest index
 * with room, counted from items. Shifts move items forward from base and lowering fill leaves old
 * elements behind, so the tests watch this slack and these stale slots, along with who releases
 * each string. The small cases each pin one rule, and the random run at the end mixes the
 * operations against a std::vector model.
 */
#include <gtest/gtest.h>

#include <vector>

#include "values/array.h"
#include "values/str.h"

namespace {

// A stored string belongs to an owning array, so a test releases one itself only when a store
// refused it, when it was taken out again or when the array merely borrows.
STR *text(const char *t) { return str_from_text(t, 0); }

// Reads the STR after its release, so the answer holds only while the released STR stays readable
// and has not been handed out again.
bool released(STR *s) { return s->state == SS_FREED; }

// Walks the live elements only: slots above fill are not looked at, and a fill of -1 gives an
// empty vector. Fetching with 0 leaves holes unfilled, and comparing with the address of the
// shared undefined value tells a hole from an empty string.
std::vector<std::string> texts(ARRAY *ar) {
    std::vector<std::string> out;
    for (int i = 0; i <= ar->fill; i++) {
        STR *s = ary_get(ar, static_cast<int16_t>(i), 0);
        out.push_back(s == &str_undef_value ? "<undef>" : str_text(s));
    }
    return out;
}

TEST(Array, AppendingGrowsByAFifthPlusTheIndex) {
    ARRAY *ar = ary_create(nullptr);
    std::vector<int> maxima;
    for (int i = 0; i < 19; i++) {
        ary_append(ar, str_from_number(i));
        if (maxima.empty() || maxima.back() != ar->max) maxima.push_back(ar->max);
    }
    // The first store makes room up to index 4. After that the new max is the index plus a fifth
    // of the old max, rounded down: index 5 gives 5 + 4/5 = 5, index 6 gives 6 + 5/5 = 7, index 18
    // gives 18 + 17/5 = 21.
    EXPECT_EQ(maxima, (std::vector<int>{4, 5, 7, 9, 11, 14, 17, 21}));
    EXPECT_EQ(ar->fill, 18);
    ary_destroy(ar);
}

TEST(Array, StoreFarIntoEmptyArrayLeavesHolesUndefined) {
    ARRAY *ar = ary_create(nullptr);
    EXPECT_EQ(ar->base, nullptr);
    EXPECT_EQ(ary_put(ar, 7, text("x")), 0);
    EXPECT_EQ(ar->max, 7);
    EXPECT_EQ(ar->fill, 7);
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(ar->items[i], nullptr);
        EXPECT_EQ(ary_get(ar, static_cast<int16_t>(i), 0), &str_undef_value);
    }
    // An lvalue fetch of a hole fills it.
    STR *hole = ary_get(ar, 3, 1);
    EXPECT_NE(hole, &str_undef_value);
    EXPECT_EQ(ar->items[3], hole);
    ary_destroy(ar);
}

// Even an lvalue fetch at -1 hands out the shared undefined value and not a new element. The
// refused store returns 0 and does not take the string, so the caller still has to release it.
TEST(Array, NegativeIndexesReadUndefAndStoreNothing) {
    ARRAY *ar = ary_create(nullptr);
    ary_append(ar, text("a"));
    EXPECT_EQ(ary_get(ar, -1, 0), &str_undef_value);
    EXPECT_EQ(ary_get(ar, -1, 1), &str_undef_value);
    STR *v = text("b");
    EXPECT_EQ(ary_put(ar, -3, v), 0);
    EXPECT_EQ(ar->fill, 0);
    str_release(v);
    ary_destroy(ar);
}

TEST(Array, RaisingTheFillReleasesStaleElements) {
    ARRAY *ar = ary_create(nullptr);
    STR *e[5];
    for (auto &s : e) ary_append(ar, s = text("v"));
    ary_set_last_index(ar, 1);
    EXPECT_EQ(ar->fill, 1);
    EXPECT_FALSE(released(e[2]));  // lowering the fill keeps them as stale slots
    // The fill goes from 1 to 3, so slot 2 is cleared, or stale e[2] would reappear as a live
    // element, and e[3] is replaced by the new string. e[4] stays stale above the new fill.
    EXPECT_EQ(ary_put(ar, 3, text("new")), 1);
    EXPECT_TRUE(released(e[2]));
    EXPECT_TRUE(released(e[3]));
    EXPECT_FALSE(released(e[4]));
    EXPECT_EQ(ar->items[2], nullptr);
    EXPECT_EQ(ar->fill, 3);
    ary_destroy(ar);
}

TEST(Array, ShiftsLeaveFrontSlackThatUnshiftReuses) {
    ARRAY *ar = ary_create(nullptr);
    for (int i = 0; i < 20; i++) ary_append(ar, str_from_number(i));
    STR **base = ar->base;
    for (int i = 0; i < 10; i++) {
        STR *s = ary_take_first(ar);
        EXPECT_EQ(str_number(s), i);
        str_release(s);
    }
    // Ten shifts only advance items by ten slots, and that is the slack the next call can use.
    EXPECT_EQ(ar->items - ar->base, 10);
    STR **items = ar->items;
    STR *first = ar->items[0];
    ary_prepend_slots(ar, 1);
    EXPECT_EQ(ar->base, base);
    EXPECT_EQ(ar->items, items - 1);  // nothing moved
    EXPECT_EQ(ar->items[1], first);
    EXPECT_EQ(ar->items[0], nullptr);
    EXPECT_EQ(ar->fill, 10);
    ary_destroy(ar);
}

// Three appends leave no slack in front, so the old elements have to move up two places. The new
// slots are then filled by ordinary stores.
TEST(Array, UnshiftWithoutSlackMovesElementsUp) {
    ARRAY *ar = ary_create(nullptr);
    for (const char *t : {"a", "b", "c"}) ary_append(ar, text(t));
    ary_prepend_slots(ar, 2);
    ary_put(ar, 0, text("x"));
    ary_put(ar, 1, text("y"));
    EXPECT_EQ(texts(ar), (std::vector<std::string>{"x", "y", "a", "b", "c"}));
    ary_destroy(ar);
}

TEST(Array, GrowthAfterShiftsTakesTheSlackBack) {
    ARRAY *ar = ary_create(nullptr);
    for (int i = 0; i < 30; i++) ary_append(ar, str_from_number(i));
    for (int i = 0; i < 20; i++) str_release(ary_take_first(ar));
    // Thirty appends leave max at 32, and twenty shifts bring it to 12 counted from items. Index
    // 13 would then be slot 33 of the vector, one past its end, but fits once the elements are
    // moved back to base.
    int16_t max = ar->max;  // 10 left, room counted from items
    ary_put(ar, static_cast<int16_t>(max + 1), str_from_number(99));
    EXPECT_EQ(ar->items, ar->base);
    EXPECT_EQ(str_number(ary_get(ar, 0, 0)), 20);
    EXPECT_EQ(str_number(ary_get(ar, static_cast<int16_t>(max + 1), 0)), 99);
    ary_destroy(ar);
}

TEST(Array, ArgumentFormBorrowsAndDoesNotGrow) {
    STR *args[2] = {text("one"), text("two")};
    args[0]->flags |= SF_TEMP;
    ARRAY *ar = ary_wrap_list(nullptr, 2, args);
    EXPECT_FALSE(ar->owns & AF_OWNS);
    EXPECT_FALSE(args[0]->flags & SF_TEMP);  // no assignment may steal a borrowed buffer

    // Assigning to element 5 of a two-element @_ lands in a temporary.
    STR *slot = ary_get(ar, 5, 1);
    EXPECT_NE(slot, &str_undef_value);
    EXPECT_EQ(ar->fill, 1);

    // Unshift keeps every argument, in order, behind the new ones.
    ary_prepend_slots(ar, 1);
    ary_put(ar, 0, text("zero"));
    EXPECT_EQ(texts(ar), (std::vector<std::string>{"zero", "one", "two"}));

    // Emptying and destroying release nothing it borrowed.
    ary_empty(ar);
    // Emptying a borrowing array leaves even its fill alone, so "zero" is still in slot 0. Its
    // pointer is saved before the destroy, because the array releases none of the three and the
    // test must.
    EXPECT_EQ(ar->fill, 2);
    STR *zero = ar->items[0];
    ary_destroy(ar);
    EXPECT_FALSE(released(args[0]));
    EXPECT_FALSE(released(args[1]));
    str_release(args[0]);
    str_release(args[1]);
    str_release(zero);
}

TEST(Array, EmptyReleasesStaleSlotsAndKeepsTheVector) {
    ARRAY *ar = ary_create(nullptr);
    STR *e[6];
    for (auto &s : e) ary_append(ar, s = text("v"));
    str_release(ary_take_first(ar));
    ary_set_last_index(ar, 1);  // e[3..5] become stale
    // Six appends give max 5, and the shift turns that into max 4 plus one slot of slack, so the
    // whole room is 5. Emptying must give the slack back to max.
    int16_t room = static_cast<int16_t>(ar->max + (ar->items - ar->base));
    ary_empty(ar);
    EXPECT_EQ(ar->fill, -1);
    EXPECT_EQ(ar->max, room);
    EXPECT_EQ(ar->items, ar->base);
    for (int i = 1; i < 6; i++) EXPECT_TRUE(released(e[i])) << i;
    ary_destroy(ar);
}

TEST(Array, TakeLastAndFirstOfEmptyGiveNone) {
    ARRAY *ar = ary_create(nullptr);
    EXPECT_EQ(ary_take_last(ar), nullptr);
    EXPECT_EQ(ary_take_first(ar), nullptr);
    ary_append(ar, text("only"));
    STR *s = ary_take_last(ar);
    EXPECT_STREQ(str_text(s), "only");
    EXPECT_EQ(ar->fill, -1);
    // The slot is cleared when its string is handed out, so the caller is then the only one to
    // release it.
    EXPECT_EQ(ar->items[0], nullptr);
    str_release(s);
    ary_destroy(ar);
}

TEST(Array, RaisingTheLastIndexAgainShowsNoStaleElements) {
    ARRAY *ar = ary_create(nullptr);
    STR *e[6];
    for (auto &s : e) ary_append(ar, s = text("old"));
    ary_set_last_index(ar, 1);
    ary_set_last_index(ar, 4);  // within the vector's room
    for (int i = 2; i <= 4; i++) {
        EXPECT_EQ(ary_get(ar, static_cast<int16_t>(i), 0), &str_undef_value) << i;
        EXPECT_TRUE(released(e[i])) << i;
    }
    EXPECT_FALSE(released(e[5]));  // still above the fill
    ary_destroy(ar);
}

TEST(Array, SettingTheLastIndexBeyondRoomGrows) {
    ARRAY *ar = ary_create(nullptr);
    ary_set_last_index(ar, 9);
    EXPECT_EQ(ar->fill, 9);
    EXPECT_GE(ar->max, 9);
    EXPECT_EQ(ary_get(ar, 9, 0), &str_undef_value);
    // Any last index below -1 ends up as -1, the empty array.
    ary_set_last_index(ar, -5);
    EXPECT_EQ(ary_last_index(ar), -1);
    ary_destroy(ar);
}

TEST(ArrayDeathTest, VectorPastSixteenBitsEndsTheRun) {
    ARRAY *ar = ary_create(nullptr);
    ary_put(ar, 16382, text("last that fits"));
    EXPECT_EQ(ar->max, 16382);
    // The failing store runs in a child process, so the array here is untouched and can still be
    // destroyed.
    EXPECT_EXIT(ary_put(ar, 16383, text("x")), testing::ExitedWithCode(1), "Allocation too large: 10000\n");
    ary_destroy(ar);
}

}  // namespace

namespace {

// Random pushes, pops, shifts, unshifts, stores and last-index changes
// against a plain vector: the contents must agree after every step.
TEST(Array, RandomOperationsAgreeWithAModel) {
    // The fixed seed makes a failure repeatable. Values are step numbers, so a stale element that
    // comes back to life differs from what the model expects.
    ARRAY *ar = ary_create(nullptr);
    std::vector<std::string> model;
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        // Takes the upper half of the seed, since the low bits of such a generator repeat after
        // short periods.
        return (seed >> 16) % n;
    };
    auto value = [&](int i) { return std::to_string(i); };
    for (int step = 0; step < 4000; step++) {
        switch (next(7)) {
        case 0:
            ary_append(ar, text(value(step).c_str()));
            model.push_back(value(step));
            break;
        case 1:
            if (STR *s = ary_take_last(ar)) str_release(s);
            // The model shrinks by its own size and not by the returned pointer, so an array that
            // disagrees about being empty is caught by the check below.
            if (!model.empty()) model.pop_back();
            break;
        case 2:
            if (STR *s = ary_take_first(ar)) str_release(s);
            if (!model.empty()) model.erase(model.begin());
            break;
        case 3: {
            int16_t n = static_cast<int16_t>(1 + next(4));
            ary_prepend_slots(ar, n);
            for (int i = n - 1; i >= 0; i--) {
                ary_put(ar, static_cast<int16_t>(i), text(value(step).c_str()));
                model.insert(model.begin(), value(step));
            }
            break;
        }
        case 4: {
            // Reaches up to seven places past the end. With three elements and index 6, the model
            // gains holes at 3, 4 and 5 and a length of 7.
            int16_t i = static_cast<int16_t>(next(static_cast<uint32_t>(model.size() + 8)));
            ary_put(ar, i, text(value(step).c_str()));
            if (i >= static_cast<int>(model.size())) model.resize(i + 1, "<undef>");
            model[i] = value(step);
            break;
        }
        case 5: {
            // Ranges from -1, which empties the array, to two past the current last index, so both
            // shrinking and regrowing over stale slots occur.
            int16_t last = static_cast<int16_t>(static_cast<int>(next(static_cast<uint32_t>(model.size() + 4))) - 1);
            ary_set_last_index(ar, last);
            model.resize(static_cast<size_t>(last + 1), "<undef>");
            break;
        }
        case 6:
            // Emptying is kept rare, about one step in 280, so that the array has time to build up
            // slack and stale slots.
            if (next(40) == 0) {
                ary_empty(ar);
                model.clear();
            }
            break;
        }
        ASSERT_EQ(ary_last_index(ar), static_cast<int>(model.size()) - 1) << "step " << step;
        ASSERT_EQ(texts(ar), model) << "step " << step;
        ASSERT_LE(ar->fill, ar->max);
    }
    ary_destroy(ar);
}

}  // namespace
