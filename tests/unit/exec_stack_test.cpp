// Deep recursion of the evaluator and the executor ends the DOS build with
// the run time's "Stack overflow!" and no crash.
#include <gtest/gtest.h>

#include "compiler/tree/expr.h"
#include "tests/unit/exec_harness.h"

namespace {

// `!!!...!1`, nested far deeper than any machine stack allows.
EXPR *deep_not(int depth) {
    EXPR *e = expr_alloc(1);
    e->opcode = O_ITEM;
    e->arg[1].kind = A_LITERAL;
    e->arg[1].p.str = str_from_number(1);
    for (int k = 0; k < depth; k++) {
        EXPR *outer = expr_alloc(1);
        outer->opcode = O_NOT;
        outer->arg[1].kind = A_EXPR;
        outer->arg[1].p.expr = e;
        e = outer;
    }
    return e;
}

// if (1) { if (1) { ... } }: nested branches, each an IF statement whose
// true part is the next.
CMD *deep_branches(int depth) {
    CMD *c = nullptr;
    for (int k = 0; k < depth; k++) {
        CMD *b = static_cast<CMD *>(calloc(1, sizeof(CMD)));
        b->type = CT_IF;
        b->head = b;
        b->u1.chain = c;
        c = b;
    }
    return c;
}

}  // namespace

TEST(StackGuard, DeepExpressionEndsWithStackOverflow) {
    SCRIPT_RUN r = run_in_child([] {
        printf("before\n");
        expr_eval(deep_not(3000000), G_SCALAR, -1);
        printf("not reached\n");
    });
    EXPECT_EQ(r.out, "before\nStack overflow!\r\n");
    EXPECT_EQ(r.status, 1);
}

TEST(StackGuard, DeepStatementNestingEndsWithStackOverflow) {
    SCRIPT_RUN r = run_in_child([] { cmd_exec(deep_branches(3000000), G_SCALAR, -1); });
    EXPECT_EQ(r.out, "Stack overflow!\r\n");
    EXPECT_EQ(r.status, 1);
}

TEST(StackGuard, MoreLoopFramesThanA16BitIndexHoldsIsAClearError) {
    // Nested blocks past 32767 frames: the loop stack's index would wrap.
    SCRIPT_RUN r = run_in_child([] {
        CMD *c = nullptr;
        for (int k = 0; k < 40000; k++) {
            CMD *b = static_cast<CMD *>(calloc(1, sizeof(CMD)));
            b->type = CT_BLOCK;
            b->head = b;
            b->u1.chain = c;
            c = b;
        }
        cmd_exec(c, G_SCALAR, -1);
    });
    // Whichever limit comes first (a sanitizer build's frames are larger),
    // the run ends with its message, never a crash.
    bool frames = r.status == 255 && r.err == "Too many nested loops.\n";
    bool stack = r.status == 1 && r.out == "Stack overflow!\r\n";
    EXPECT_TRUE(frames || stack) << r.status << " " << r.out << r.err;
}
