// The study tables: positions of each byte and the walk to the next one.
#include <gtest/gtest.h>

#include "compiler/tree/expr.h"
#include "compiler/lex/toke.h"
#include "exec/run/eval.h"
#include "values/array.h"
#include "values/search.h"
#include "values/str.h"

namespace {

// Checks what studying a string leaves behind: the first position of each byte, the steps to its
// next occurrence, the result, and a mark on the string itself. The tables and the run-time stack
// are global, so studying one string replaces what the previous one left. The stack is made once
// and shared by the tests, while the result string and the case-folding switch are set anew before
// each. With arglast all zero, the result is read from stack slot 1.
struct StudyTest : ::testing::Test {
    EXPR node{};
    int16_t arglast[ARGLAST_SIZE]{};
    void SetUp() override {
        if (!stack) {
            stack = ary_create(nullptr);
            exec_stack_room(4);
        }
        node.result = str_alloc(0);
        lex_fold_used = false;
    }
    double study(STR *v) {
        do_study(v, &node, G_SCALAR, arglast);
        return str_number(stack->items[1]);
    }
};

TEST_F(StudyTest, TablesOfAbcab) {
    STR *v = str_from_text("abcab", 5);
    EXPECT_EQ(study(v), 1);
    EXPECT_TRUE(v->flags & SF_STUDIED);
    EXPECT_EQ(study_first['a'], 0);
    EXPECT_EQ(study_first['b'], 1);
    EXPECT_EQ(study_first['c'], 2);
    EXPECT_EQ(study_first['z'], -1);
    // Entries are distances, not positions: 'a' at 0 recurs at 3, giving 3. A last occurrence
    // holds its own position negated, so 'c' at 2 gives -2.
    const int16_t next[] = {3, 3, -2, -3, -4};
    for (int p = 0; p < 5; p++) EXPECT_EQ(study_next[p], next[p]) << "position " << p;
}

TEST_F(StudyTest, OnlyOneStringIsStudiedAndEmptyGivesZero) {
    STR *a = str_from_text("xyz", 3);
    STR *b = str_from_text("pq", 2);
    study(a);
    study(b);
    EXPECT_FALSE(a->flags & SF_STUDIED);
    EXPECT_TRUE(b->flags & SF_STUDIED);
    STR *empty = str_from_text("", 0);
    str_set_counted(empty, "", 0);
    EXPECT_EQ(study(empty), 0);
    // Studying the empty string yields 0, yet it still takes the mark away from b.
    EXPECT_FALSE(b->flags & SF_STUDIED);
    EXPECT_FALSE(empty->flags & SF_STUDIED);
    str_set_text(b, "pq");
    study(b);
    str_set_text(b, "changed");
    EXPECT_FALSE(b->flags & SF_STUDIED);
}

TEST_F(StudyTest, FoldingRecordsTheOtherCaseAndTablesGrow) {
    lex_fold_used = true;
    STR *v = str_from_text("aB", 2);
    study(v);
    EXPECT_EQ(study_first['A'], 0);
    EXPECT_EQ(study_first['b'], 1);
    std::string big(3000, 'k');
    big[2999] = 'q';
    STR *w = str_from_text(big.data(), 3000);
    EXPECT_EQ(study(w), 1);
    EXPECT_GE(study_capacity, 3000);
    EXPECT_EQ(study_first['q'], 2999);
    EXPECT_EQ(study_next[2998], -2998);
}

}  // namespace
