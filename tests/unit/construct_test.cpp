// Node shapes the constructors build: folded constants, constant-index and
// length rewrites, lvalue forms and the sharing flag, short-cut kinds and
// their decide bits, switch tables, loop closing, the call-saving scan and
// the release of trees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/lex/toke.h"
#include "tree_dump.h"
#include "values/messages.h"
#include "values/array.h"
#include "values/hash.h"

namespace {

// Calls the tree constructors directly, without parsing a text, and compares the nodes they return
// with expected dumps, flags and links. Expressions are built from small helpers and wrapped into
// statements; statements are chained, passed through the block optimiser and, for loops, closed
// into a circle before the checks. Most tests end by releasing what they built, which also
// exercises the release walk. Tests that need a source position, the debugger switch or warnings
// change globals for a few calls and put them back, so the order of those assignments matters.
class Tree : public ::testing::Test {
protected:
    void SetUp() override { tree_setup(); }
};

// A folded node is an O_ITEM with a literal in slot 1. For other nodes the returned text holds the
// dump, so a failed comparison shows the tree that was built.
std::string folded_text(EXPR *e) {
    if (e->opcode != O_ITEM || e->arg[1].kind != A_LITERAL) return "not folded: " + dump(e);
    return lit_text(e->arg[1].p.str);
}

// Runs f with standard error captured and returns what it wrote.
template <typename F>
std::string stderr_of(F f) {
    // f must not start a capture of its own, since gtest allows one stderr capture at a time.
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

TEST_F(Tree, ConstantOperatorsFoldToTheRunTimeValue) {
    // The operands are functions and not nodes, so each row builds fresh ones when its turn comes
    // and op2 can take them over.
    struct CASE {
        uint16_t op;
        EXPR *(*left)();
        EXPR *(*right)();
        const char *expect;
    };
    // Integer operators work on 32 bits. -7 modulo 3 is 2, because -7 + 9 = 2. -3 as a right
    // operand is 4294967293, so 7 is left unchanged. -1 shifted right is 4294967295 / 2 =
    // 2147483647, and the count 257 has the low byte 1, so 3 becomes 6. The && and || rows give
    // the deciding operand itself, not a truth value.
    const CASE cases[] = {
        {O_ADD, [] { return num(2); }, [] { return num(3); }, "5"},
        {O_MODULO, [] { return num(-7); }, [] { return num(3); }, "2"},
        {O_MODULO, [] { return num(-3); }, [] { return num(3); }, "0"},
        {O_MODULO, [] { return num(7); }, [] { return num(-3); }, "7"},  // -3 acts as a large unsigned
        {O_RIGHT_SHIFT, [] { return num(-1); }, [] { return num(1); }, "2147483647"},
        {O_LEFT_SHIFT, [] { return num(1); }, [] { return num(31); }, "2147483648"},
        {O_LEFT_SHIFT, [] { return num(3); }, [] { return num(257); }, "6"},  // low byte of the count
        {O_BIT_AND, [] { return num(12); }, [] { return num(10); }, "8"},
        {O_CONCAT, [] { return text("ab"); }, [] { return text("cd"); }, "abcd"},
        {O_REPEAT, [] { return text("ab"); }, [] { return num(3); }, "ababab"},
        {O_REPEAT, [] { return text("ab"); }, [] { return num(0); }, ""},
        {O_REPEAT, [] { return text("ab"); }, [] { return num(-2); }, ""},
        {O_SEQ, [] { return text("a"); }, [] { return text("a"); }, "1"},
        {O_SLT, [] { return text("a"); }, [] { return text("b"); }, "1"},
        {O_SCMP, [] { return text("b"); }, [] { return text("a"); }, "1"},
        {O_NCMP, [] { return num(1); }, [] { return num(2); }, "-1"},
        {O_EQ, [] { return num(1); }, [] { return num(1); }, "1"},
        {O_AND, [] { return num(0); }, [] { return text("x"); }, "0"},
        {O_OR, [] { return num(0); }, [] { return text("x"); }, "x"},
    };
    for (const CASE &c : cases) {
        EXPR *e = op2(c.op, c.left(), c.right());
        SCOPED_TRACE(opcode_names[c.op]);
        EXPECT_EQ(folded_text(e), c.expect);
        // Folding keeps the node's two slots but must empty the second. A pointer left there would
        // still refer to the operand that folding consumed.
        EXPECT_EQ(e->count, 2);
        EXPECT_EQ(e->arg[2].kind, 0);
        EXPECT_EQ(e->arg[2].p.any, nullptr);
        expr_release(e);
    }
}

TEST_F(Tree, OneOperandFolds) {
    struct CASE {
        uint16_t op;
        EXPR *(*operand)();
        const char *expect;
    };
    // int cuts towards zero, so -3.7 gives -3 and not -4. ord of an empty string is 0, and the
    // complement of 0 is the 32-bit 4294967295.
    const CASE cases[] = {
        {O_NEGATE, [] { return num(4); }, "-4"},
        {O_NOT, [] { return num(0); }, "1"},
        {O_INT, [] { return num(-3.7); }, "-3"},
        {O_ORD, [] { return text(""); }, "0"},
        {O_ORD, [] { return text("A"); }, "65"},
        {O_LENGTH, [] { return text("abc"); }, "3"},
        {O_SQRT, [] { return num(4); }, "2"},
        {O_COMPLEMENT, [] { return num(0); }, "4294967295"},
    };
    for (const CASE &c : cases) {
        EXPR *e = op1(c.op, c.operand());
        SCOPED_TRACE(opcode_names[c.op]);
        EXPECT_EQ(folded_text(e), c.expect);
        expr_release(e);
    }
}

// What the run time would refuse or compute differently is not folded.
TEST_F(Tree, ConstantsTheRunTimeMustSeeStayUnfolded) {
    // The logarithm of 0 and the root of -1 have no value to store. The shift count 40 is past the
    // 32 bits of the operand even after taking its low byte, unlike 257 above. For strings, & and
    // ~ may work on the bytes, so the operand type matters. The repeat would make 3 * 30000 =
    // 90000 characters.
    EXPR *cases[] = {
        op1(O_LOG, num(0)),
        op1(O_SQRT, num(-1)),
        op2(O_LEFT_SHIFT, num(1), num(40)),
        op2(O_BIT_AND, text("ab"), text("cd")),   // a string operation once `vec` is used
        op1(O_COMPLEMENT, text("ab")),
        op2(O_REPEAT, text("abc"), num(30000)),   // past the value size limit
    };
    for (EXPR *e : cases) {
        EXPECT_NE(e->opcode, O_ITEM) << opcode_names[e->opcode];
        expr_release(e);
    }
}

TEST_F(Tree, ConditionalFoldShrinksToTwoSlots) {
    EXPR *e = expr_new_op(O_COND_EXPR, 3, num(1), text("a"), text("b"));
    // The chosen branch takes the place of the test, and the node drops from three slots to two:
    // slot 1 holds the value and slot 2 is empty.
    EXPECT_EQ(dump(e), "ITEM(\"a\", -)");
    EXPECT_EQ(e->count, 2);
    expr_release(e);
    e = expr_new_op(O_COND_EXPR, 3, num(0), text("a"), text("b"));
    EXPECT_EQ(folded_text(e), "b");
    expr_release(e);
}

TEST_F(Tree, DivisionAndModulusByConstantZero) {
    // Declared outside the lambda so that the trees outlive the capture and can be examined and
    // released afterwards.
    EXPR *mod = nullptr, *div = nullptr;
    std::string err = stderr_of([&] {
        mod = op2(O_MODULO, num(5), num(0));
        div = op2(O_DIVIDE, num(5), num(0));
    });
    EXPECT_NE(err.find("Illegal modulus of constant zero"), std::string::npos) << err;
    EXPECT_NE(err.find("Illegal division by constant zero"), std::string::npos) << err;
    // The modulus stays an operator with both operands after its error, while the division next to
    // it ends as a plain item. Both constructors return a node that can be released.
    EXPECT_EQ(dump(mod), "MODULO(\"5\", \"0\")");
    EXPECT_EQ(div->opcode, O_ITEM);
    expr_release(mod);
    expr_release(div);
}

TEST_F(Tree, RewritesThatAreNotValueFolds) {
    struct CASE {
        EXPR *(*build)();
        const char *shape;
    };
    // A constant index moves into the slot itself, as with 3. The indexes -1 and 40000, which is
    // above the int16_t maximum of 32767, keep the general element node, as a variable index does.
    // eval takes three forms: a block becomes TRY, a constant string EVALONCE and anything else
    // EVAL.
    const CASE cases[] = {
        {[] { return elem("a", num(3)); }, "ITEM(ARYSTAB a[3])"},
        {[] { return elem("a", num(-1)); }, "AELEM(STAB a~, \"-1\")"},
        {[] { return elem("a", num(40000)); }, "AELEM(STAB a~, \"40000\")"},
        {[] { return elem("a", var("i")); }, "AELEM(STAB a~, STAB i)"},
        {[] { return op1(O_LENGTH, var("x")); }, "ITEM(LENSTAB x)"},
        {[] { return op1(O_EVAL, expr_new_block_item(nullptr)); }, "TRY(CMD~)"},
        {[] { return op1(O_EVAL, text("1")); }, "EVALONCE(\"1\")"},
        {[] { return op1(O_EVAL, var("x")); }, "EVAL(STAB x)"},
        {[] { return op2(O_SORT, expr_new_block_item(nullptr), expr_new_list(array("l"))); },
         "SORT(CMD~, ARRAY(STAB l~)@)"},
        {[] { return assign(var("x"), expr_new_item(A_READ, sym("STDIN"))); }, "ASSIGN(LVAL x, READ STDIN)"},
        {[] { return op2(O_ADD, var("x"), num(1)); }, "ADD(STAB x, \"1\")"},
    };
    for (const CASE &c : cases) {
        EXPR *e = c.build();
        EXPECT_EQ(dump(e), c.shape);
        expr_release(e);
    }
}

TEST_F(Tree, PatternBindingRetargetsDefaultTarget) {
    // The pattern is built as a match against $_. Binding replaces that target with $s and the
    // operator with the one passed in, so no trace of $_ is left in the dump.
    EXPR *e = expr_bind_pattern(O_NMATCH, var("s"), match(O_MATCH, var("_"), spat("a", SPAT_SCAN_FIRST)));
    EXPECT_EQ(dump(e), "NMATCH(STAB s, SPAT~)");
    expr_release(e);
    // A right side that is no pattern becomes a run-time pattern.
    e = expr_bind_pattern(O_MATCH, var("s"), var("pat"));
    ASSERT_EQ(dump(e), "MATCH(STAB s, SPAT~)");
    // The right side is not lost: the new pattern node keeps it as the expression that yields the
    // pattern text when the match runs.
    EXPECT_EQ(dump(e->arg[2].p.spat->runtime_expr), "ITEM(STAB pat)");
    expr_release(e);
}

// A null subject leaves the split reading $_; a name binds the split to that variable through the
// same call that =~ uses.
EXPR *split_of(const char *subject) {
    EXPR *pattern = match(O_MATCH, var("_"), spat(",", SPAT_SCAN_FIRST | SPAT_ALL_LITERAL));
    EXPR *sp = expr_new_split(sym("_"), pattern, nullptr);
    return subject ? expr_bind_pattern(O_MATCH, var(subject), sp) : sp;
}

// The flag says that the right side may read what the left side writes. With $a = 1 and $b = 2, a
// swap that stored element by element would set $a to 2 and then copy that 2 back into $b.
TEST_F(Tree, SharingFlagOfAssignments) {
    struct CASE {
        const char *what;
        EXPR *(*build)();
        bool may_share;
    };
    // A double-quoted string is searched for the names it interpolates: "$a" reads the assigned
    // scalar, while "@a" reads the array of that name and so does not conflict. A call may read
    // any variable and $_ may stand for another one, so both set the flag although no assigned
    // name appears.
    const CASE cases[] = {
        {"swap", [] { return assign(list2(var("a"), var("b")), list2(var("b"), var("a"))); }, true},
        {"constants", [] { return assign(list2(var("a"), var("b")), list2(num(1), num(2))); }, false},
        {"element swap", [] { return assign(list2(elem("e", num(0)), elem("e", num(1))),
                                            list2(elem("e", num(1)), elem("e", num(0)))); }, true},
        {"interpolated scalar",
         [] { return assign(list2(var("a"), var("b")),
                            list2(expr_new_item(A_DOUBLEQUOTE, str_from_text("$a", 2)), num(1))); }, true},
        {"interpolated array",
         [] { return assign(list2(var("a"), var("b")),
                            list2(expr_new_item(A_DOUBLEQUOTE, str_from_text("@a", 2)), num(1))); }, false},
        {"call", [] { return assign(list2(var("a"), var("b")), call("f", nullptr)); }, true},
        {"underscore", [] { return assign(list2(var("a"), var("b")), list2(var("_"), num(1))); }, true},
    };
    for (const CASE &c : cases) {
        EXPR *e = c.build();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(e->opcode, O_ASSIGN);
        EXPECT_EQ((e->flags & EF_MAY_SHARE) != 0, c.may_share) << dump(e);
        expr_release(e);
    }
}

TEST_F(Tree, ListAssignmentShape) {
    // The lvalue conversion reaches each element of the left list, as the LVAL slots show, while
    // the right side stays as it was built.
    EXPR *e = assign(list2(var("a"), var("b")), list2(num(1), num(2)));
    EXPECT_EQ(dump(e), "ASSIGN(L:LIST(LVAL a@, LVAL b@)@, LIST(\"1\"@, \"2\"@)@)");
    expr_release(e);
    // Three elements: one LIST node in source order.
    e = expr_new_list(op2(O_COMMA, op2(O_COMMA, var("a"), var("b")), var("c")));
    EXPECT_EQ(dump(e), "LIST(STAB a@, STAB b@, STAB c@)");
    // A list has no single value, so its node carries no result string of its own.
    EXPECT_EQ(e->result, nullptr);
    expr_release(e);
    e = expr_wrap_list(expr_new_list(var("a")));   // (a) as a list of one
    EXPECT_EQ(dump(e), "LIST(STAB a@)");
    EXPECT_EQ(e->result, nullptr);
    expr_release(e);
    e = assign(expr_new_op(O_SUBSTR, 3, var("s"), num(1), num(2)), text("x"));
    // Assigning to substr makes only its first operand an lvalue; the offset and the length are
    // still plain values to read.
    EXPECT_EQ(dump(e), "ASSIGN(L:SUBSTR(LVAL s, \"1\", \"2\"), \"x\")");
    expr_release(e);
}

TEST_F(Tree, SplitLimitAndRetargeting) {
    EXPR *e = assign(expr_new_list(op2(O_COMMA, op2(O_COMMA, var("a"), var("b")), var("c"))), split_of("s"));
    ASSERT_EQ(e->opcode, O_ASSIGN);
    EXPR *sp = e->arg[2].p.expr;
    ASSERT_EQ(sp->opcode, O_SPLIT);
    // Three variables need three fields, and a fourth takes the uncut rest. The limit is therefore
    // 3 + 1 = 4, which lets the split stop early without changing what the variables get.
    EXPECT_EQ(dump_slot(sp->arg[3]), "\"4\"");
    expr_release(e);

    // A list holding an aggregate gets no limit.
    e = assign(list2(var("a"), array("rest")), split_of("s"));
    // The array takes as many fields as there are, so no limit could be right and the slot stays
    // empty.
    EXPECT_EQ(e->arg[2].p.expr->arg[3].kind, 0);
    expr_release(e);

    // An array assigned from split is the split itself, filling that array.
    e = assign(array("fields"), split_of("s"));
    ASSERT_EQ(e->opcode, O_SPLIT) << dump(e);
    // With the assignment node gone, the target has to travel with the split: the pattern's
    // replacement field holds the array's symbol.
    SPAT *p = e->arg[2].p.spat;
    EXPECT_TRUE(p->flags & SPAT_ONCE);
    EXPECT_EQ(dump(p->replacement), "ITEM(STAB fields)");
    expr_release(e);

    // So is a split of $_: where $_ aliases an element, the split cuts
    // every field before storing any.
    e = assign(array("fields"), split_of(nullptr));
    ASSERT_EQ(e->opcode, O_SPLIT) << dump(e);
    EXPECT_EQ(dump(e->arg[2].p.spat->replacement), "ITEM(STAB fields)");
    expr_release(e);

    // A subject naming the array's own symbol keeps the assignment.
    e = assign(array("fields"), split_of("fields"));
    // $fields and @fields are separate values but share one symbol. The rewrite compares symbols,
    // so it leaves this case alone.
    EXPECT_EQ(e->opcode, O_ASSIGN);
    expr_release(e);
}

TEST_F(Tree, IllegalLvalues) {
    std::vector<EXPR *> built;
    // A refused lvalue still yields a node, so all four results can be collected by position: 0
    // the literal list, 1 the call, 2 the undef of a list and 3 the bound pattern.
    std::string err = stderr_of([&] {
        built.push_back(assign(list2(num(1), num(2)), list2(num(3), num(4))));
        built.push_back(assign(call("f", nullptr), num(1)));
        built.push_back(expr_to_lvalue(op1(O_UNDEF, expr_defined_operand(O_UNDEF, list2(var("a"), var("b"))))));
        // ($a, $b) =~ s/x/y/: the pattern is no right side to take apart.
        built.push_back(expr_bind_pattern(O_MATCH, list2(var("a"), var("b")),
                                          match(O_SUBST, var("_"), spat("x", SPAT_SCAN_FIRST))));
    });
    EXPECT_EQ(dump_slot(built[3]->arg[2]), "SPAT~");
    EXPECT_NE(err.find("Illegal item (LITERAL) as lvalue"), std::string::npos) << err;
    EXPECT_NE(err.find("Illegal expression (SUBR) as lvalue"), std::string::npos) << err;
    // No silent rewrite of undef into something else.
    EXPECT_NE(err.find("Illegal expression (LIST) as lvalue"), std::string::npos) << err;
    EXPECT_EQ(built[2]->opcode, O_UNDEF);
    // The refused trees go through the ordinary release as well, so an error path must not leave a
    // node half built.
    for (EXPR *e : built) expr_release(e);
}

TEST_F(Tree, DefinedAndSubscripts) {
    // The operand is prepared before the operator node is made, so that defined looks at the array
    // itself and not at the values of its elements.
    EXPR *e = expr_to_lvalue(op1(O_DEFINED, expr_defined_operand(O_DEFINED, array("d"))));
    EXPECT_EQ(dump(e), "DEFINED(L:LARRAY(STAB d~)~)");
    expr_release(e);
    e = expr_to_lvalue(op1(O_DEFINED, expr_defined_operand(O_DEFINED, call("f", nullptr))));
    EXPECT_EQ(dump(e), "DEFINED(L:SUBR(WORD f~, LIST()@)~)");
    expr_release(e);
    e = expr_join_subscript(op2(O_COMMA, num(1), num(2)));
    // A subscript of several values becomes one key: the list is joined with the variable $;
    // between the values.
    EXPECT_EQ(dump(e), "JOIN(STAB ;, LIST(\"1\"@, \"2\"@)@)");
    expr_release(e);
    // The concatenation is made an lvalue first, which turns its left operand into LVAL x. Then
    // the read can append its line straight to $x, with no separate concatenation and assignment.
    e = expr_append_read(expr_to_lvalue(op2(O_CONCAT, var("x"), expr_new_item(A_READ, sym("FH")))));
    EXPECT_EQ(dump(e), "RCAT(LVAL x, READ FH)");
    expr_release(e);
}

// ---- statements ----

EXPR *seq(const char *v, const char *t) { return op2(O_SEQ, var(v), text(t)); }
// Despite the name, op can be another numeric comparison; callers pass O_GT and O_LT.
EXPR *numeq(const char *v, double n, uint16_t op = O_EQ) { return op2(op, var(v), num(n)); }
CMD *block_of(EXPR *e) { return cmd_optimize_block(chain_of({stmt(e)})); }

// The short-cut a condition gets as an if-statement's test.
CMD *if_with(EXPR *cond) {
    // The condition is optimised right after the statement is built, so callers see the short-cut
    // fields already filled in.
    CMD *c = cmd_new_if(CT_IF, cond, block_of(num(1)), nullptr);
    cmd_optimize_cond(c, 1, 0);
    return c;
}

TEST_F(Tree, ShortCutKindsAndDecideBits) {
    struct CASE {
        const char *what;
        EXPR *(*cond)();
        unsigned kind;
        uint16_t bits;   // negated and decide bits
        bool keeps_cond;
    };
    // Bit 0x080 means that a failing short-cut settles the condition, 0x100 that a succeeding one
    // does, and 0x040 that the outcome is negated. For lt, equality with "a" settles it as false:
    // 0x100 + 0x040 = 0x140. For && a failed comparison is enough (0x080), for || a successful one
    // (0x100). A prefix can rule /^abc./ out but not confirm it, hence 0x080.
    const CASE cases[] = {
        {"eq", [] { return seq("x", "a"); }, SC_STRING_EQUAL, 0x180, true},
        {"ne", [] { return op2(O_SNE, var("x"), text("a")); }, SC_STRING_EQUAL, 0x1C0, true},
        {"lt", [] { return op2(O_SLT, var("x"), text("a")); }, SC_STRING_EQUAL, 0x140, true},
        {"== &&", [] { return op2(O_AND, numeq("x", 1), var("y")); }, SC_NUMERIC_COMPARE, 0x080, true},
        {"== ||", [] { return op2(O_OR, numeq("x", 1), var("y")); }, SC_NUMERIC_COMPARE, 0x100, true},
        {"variable", [] { return var("x"); }, SC_VAR_TRUTH, 0x180, false},
        {"1 && f()", [] { return op2(O_AND, num(1), call("f", nullptr)); }, SC_CONST_TRUE, 0x080, true},
        {"/abc/", [] { return match(O_MATCH, var("_"), spat("abc", SPAT_SCAN_FIRST | SPAT_ALL_LITERAL)); },
         SC_SUBSTRING_MATCH, 0x180, true},
        {"!~ /abc/", [] { return match(O_NMATCH, var("_"), spat("abc", SPAT_SCAN_FIRST | SPAT_ALL_LITERAL)); },
         SC_SUBSTRING_MATCH, 0x1C0, true},
        {"/^abc./", [] { return match(O_MATCH, var("_"), spat("abc", 0)); }, SC_PREFIX_MATCH, 0x080, true},
        {"/x/g", [] { return match(O_MATCH, var("_"), spat("x", SPAT_SCAN_FIRST | SPAT_GLOBAL)); },
         SC_EVALUATE, 0, true},
        {"&& and ||", [] { return op2(O_AND, op2(O_OR, var("x"), var("y")), var("z")); }, 0, 0, true},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        CMD *s = if_with(c.cond());
        EXPECT_EQ(cmd_kind(s), c.kind);
        // The mask covers the three bits 0x040, 0x080 and 0x100, leaving out the kind and the
        // other flags.
        EXPECT_EQ(s->flags & 0x1C0, c.bits);
        // The plain variable is the row that loses its expression: testing the symbol's value is
        // the whole condition, so nothing is left to evaluate.
        EXPECT_EQ(s->cond != nullptr, c.keeps_cond);
        cmd_release_chain(s);
    }
}

TEST_F(Tree, NumericShortCutKeepsTheConstant) {
    CMD *s = if_with(numeq("n", 3.5, O_GT));
    EXPECT_EQ(cmd_kind(s), SC_NUMERIC_COMPARE);
    // A numeric short-cut has no string length to store, so short_len holds the comparison
    // operator instead. The constant sits in short_str and the variable in short_stab.
    EXPECT_EQ(s->short_len, O_GT);
    EXPECT_EQ(str_number(s->short_str), 3.5);
    EXPECT_EQ(s->short_stab, sym("n"));
    cmd_release_chain(s);
}

TEST_F(Tree, AndOrStatementsRunAsModifiers) {
    auto open_or_die = [] {
        EXPR *open = op2(O_OPEN, expr_new_item(A_WORD, sym("F")), var("f"));
        EXPR *die = op2(O_DIE, nullptr, expr_new_list(text("no")));
        return stmt(op2(O_OR, open, die));
    };
    CMD *first = open_or_die();
    // The trailing statement matters: it makes the first one's value unused, so open || die can be
    // split into a condition and a body. CF_INVERT then runs the die when the open fails.
    CMD *block = cmd_optimize_block(chain_of({first, stmt(num(1))}));
    EXPECT_EQ(dump(first->u2.expr), "DIE(-~, \"no\"@)");
    EXPECT_EQ(dump(first->cond), "OPEN(WORD F, STAB f)");
    EXPECT_TRUE(first->flags & CF_INVERT);
    cmd_release_chain(block);

    // As the last statement of its block the value is the block's.
    first = open_or_die();
    block = cmd_optimize_block(chain_of({first}));
    // The whole || stays together in cond, because splitting it would lose the value that the
    // block has to give back.
    EXPECT_EQ(first->cond->opcode, O_OR);
    EXPECT_EQ(first->u2.expr, nullptr);
    cmd_release_chain(block);

    // $x++; whose value nobody uses becomes ++$x.
    EXPR *inc = expr_or_operand_flags(1, 0x0A, expr_to_lvalue(op1(O_ITEM, var("x"))));
    first = stmt(inc);
    block = cmd_optimize_block(chain_of({first, stmt(num(1))}));
    // The post form has to hand back the old value as well. Once nobody reads it, the pre form
    // does the same work without that copy.
    EXPECT_EQ(inc->arg[1].flags & (AF_POST | AF_PRE | AF_INC), AF_PRE | AF_INC);
    EXPECT_EQ(cmd_kind(first), SC_EVALUATE);
    cmd_release_chain(block);
}

// The body must be complete before this call, since closing the loop links its last statement to
// the closing test.
CMD *while_loop(EXPR *cond, CMD *body, CMD *cont = nullptr) {
    return cmd_finish_loop(cmd_new_compound(CT_WHILE, 1, cond, body, cont));
}

TEST_F(Tree, LoopsThatReadInput) {
    CMD *loop = while_loop(expr_new_item(A_READ, sym("STDIN")), block_of(num(1)));
    EXPECT_EQ(cmd_kind(loop), SC_READ_LINE);
    // The short-cut takes over the read completely: the handle moves to short_stab and no
    // expression is left to evaluate.
    EXPECT_EQ(loop->cond, nullptr);
    EXPECT_EQ(loop->short_stab, sym("STDIN"));
    cmd_release_chain(cmd_optimize_block(chain_of({loop})));

    STAB *argv = sym("ARGV");
    if (!stab_slots(argv)->handle) stab_slots(argv)->handle = io_create();
    // The flag has to be on the handle before the loop is built, because the constructor chooses
    // the form from it.
    stab_io(argv)->flags |= IOF_ARGV;
    loop = while_loop(expr_new_item(A_READ, argv), block_of(num(1)));
    EXPECT_EQ(cmd_kind(loop), SC_READ_LINE);
    // For this handle the read stays an ordinary assignment to $_ in cond, although the kind is
    // the same as for STDIN.
    EXPECT_EQ(dump(loop->cond), "ASSIGN(LVAL _, READ ARGV)");
    cmd_release_chain(cmd_optimize_block(chain_of({loop})));
}

TEST_F(Tree, FalseLoopConditionIsOptimisedOnce) {
    CMD *loop = while_loop(num(0), block_of(call("f", nullptr)));
    CMD *block = cmd_optimize_block(chain_of({loop, stmt(num(1))}));
    // Still a tested condition that is decided false: the body never runs.
    EXPECT_EQ(cmd_kind(loop), SC_CONST_FALSE);
    // The condition meets the optimiser when the loop is closed and again with the block. If the
    // second pass dropped this flag, the loop would look like one with no test and its body would
    // run.
    EXPECT_TRUE(loop->flags & CF_HAS_COND);
    EXPECT_EQ(loop->flags & 0x180, 0x180);
    cmd_release_chain(block);
}

TEST_F(Tree, ModifierLoopsThatRunFirst) {
    auto modifier = [](EXPR *body) {
        CMD *c = cmd_while_modifier(cmd_new_simple(CT_EXPR_CMD, nullptr, nullptr, body), var("x"));
        // Read before the release, which takes the statement with it. Without CF_HAS_COND on entry
        // the body runs once before the first test.
        bool tests_first = c->flags & CF_HAS_COND;
        EXPECT_TRUE(c->flags & CF_MODIFIER_LOOP);
        cmd_release_chain(cmd_optimize_block(chain_of({c})));
        return tests_first;
    };
    EXPECT_FALSE(modifier(expr_new_block_item(block_of(num(1)))));   // do BLOCK while
    EXPR *do_call = call("f", nullptr);
    // This flag is the one difference between do f() and a plain call of f, and it alone changes
    // when the loop tests.
    do_call->flags |= EF_DO_CALL;
    EXPECT_FALSE(modifier(do_call));                                   // do f() while
    EXPECT_TRUE(modifier(call("f", nullptr)));                         // f() while
}

// if (c1) {} elsif (c2) {} elsif (c3) {} followed by one more statement.
struct IF_RUN {
    CMD *block;
    CMD *tests[3];
    CMD *after;
};
IF_RUN if_run(EXPR *c1, EXPR *c2, EXPR *c3) {
    // Built from the last part to the first, because each constructor takes the following part as
    // an argument. With a null c3 the run has two tests, and tests[2] stays null.
    CMD *e3 = c3 ? cmd_new_compound(CT_ELSIF, 1, c3, block_of(num(3)), nullptr) : nullptr;
    CMD *e2 = cmd_new_compound(CT_ELSIF, 1, c2, block_of(num(2)), e3);
    CMD *run = cmd_new_if(CT_IF, c1, block_of(num(1)), e2);
    IF_RUN r{};
    r.after = stmt(call("g", nullptr));
    CMD *first = run->head;
    r.block = cmd_optimize_block(chain_of({run, r.after}));
    CMD *s = r.block;
    // A switch stands in front of the tests and does not replace them, so one step along next
    // reaches the first test in either case.
    if (s->type == CT_CHAR_SWITCH || s->type == CT_NUM_SWITCH) s = s->next;
    for (int i = 0; i < (c3 ? 3 : 2); i++, s = s->next) r.tests[i] = s;
    (void)first;
    return r;
}

// Maps a key to its table slot the way the tests expect: the offset is subtracted and the result
// held inside the table. With offset 0 and max_index 4, key -1 goes to slot 0 and key 9 to slot 4,
// so the two end slots serve all values outside the range.
int16_t key_index(const CMD *sw, int key) {
    int i = key - sw->u2.range.offset;
    if (i < 0) i = 0;
    if (i > sw->u2.range.max_index) i = sw->u2.range.max_index;
    return static_cast<int16_t>(i);
}

TEST_F(Tree, CharacterSwitchOverStringTests) {
    IF_RUN r = if_run(seq("x", "apple"), seq("x", "avocado"), seq("x", "banana"));
    CMD *sw = r.block;
    ASSERT_EQ(sw->type, CT_CHAR_SWITCH);
    EXPECT_EQ(sw->short_stab, sym("x"));
    EXPECT_EQ(sw->next, r.tests[0]);
    // The key is the first character. apple and avocado share 'a', so the entry points to the
    // earlier test, and a value that fails it goes on to the next one along the chain.
    EXPECT_EQ(sw->u1.table[key_index(sw, 'a')], r.tests[0]);
    EXPECT_EQ(sw->u1.table[key_index(sw, 'b')], r.tests[2]);
    EXPECT_EQ(sw->u1.table[key_index(sw, 'c')], r.after);
    // Key 0 lies below the letters and is held to slot 0, which leads past the whole run.
    EXPECT_EQ(sw->u1.table[key_index(sw, 0)], r.after);
    EXPECT_EQ(r.tests[0]->u2.chain, r.after);   // a true test leaves the run
    cmd_release_chain(r.block);

    r = if_run(seq("x", "apple"), seq("x", "banana"), nullptr);
    EXPECT_EQ(r.block->type, CT_IF);   // two tests get no table
    cmd_release_chain(r.block);
}

TEST_F(Tree, NumericSwitchTables) {
    IF_RUN r = if_run(numeq("n", 1), numeq("n", 2), numeq("n", 3));
    CMD *sw = r.block;
    ASSERT_EQ(sw->type, CT_NUM_SWITCH);
    EXPECT_EQ(sw->u2.range.offset, 0);
    // The constants 1 to 3 need three slots, and one more at each end serves smaller and larger
    // values. That makes five slots, 0 to 4, where 0 and 4 lead to the statement after the run.
    EXPECT_EQ(sw->u2.range.max_index, 4);
    CMD *expect[] = {r.after, r.tests[0], r.tests[1], r.tests[2], r.after};
    for (int i = 0; i <= 4; i++) EXPECT_EQ(sw->u1.table[i], expect[i]) << i;
    cmd_release_chain(r.block);

    // Too wide, or a fractional constant: no table.
    r = if_run(numeq("n", 1), numeq("n", 100), numeq("n", 2));
    EXPECT_EQ(r.block->type, CT_IF);
    cmd_release_chain(r.block);
    r = if_run(numeq("n", 1), numeq("n", 1.5), numeq("n", 2));
    EXPECT_EQ(r.block->type, CT_IF);
    cmd_release_chain(r.block);

    // 3.5 has the key 3 and is > 3: its entry must reach the > test.
    r = if_run(numeq("n", 1), numeq("n", 3, O_GT), numeq("n", 0, O_LT));
    sw = r.block;
    ASSERT_EQ(sw->type, CT_NUM_SWITCH);
    EXPECT_EQ(sw->u1.table[key_index(sw, 3)], r.tests[1]);
    EXPECT_EQ(sw->u1.table[key_index(sw, 1)], r.tests[0]);
    EXPECT_EQ(sw->u1.table[key_index(sw, -1)], r.tests[2]);
    // 2 is not equal to 1, not above 3 and not below 0, so no test can hold and the entry skips
    // them all.
    EXPECT_EQ(sw->u1.table[key_index(sw, 2)], r.after);
    cmd_release_chain(r.block);
}

// Three statements in a row test $x against strings, which would otherwise earn a character
// switch. A jump straight to the test for "b" would leave out the first pass of the do block,
// which runs before its own test.
TEST_F(Tree, SwitchDoesNotJumpOverARunFirstLoop) {
    CMD *do_loop = cmd_while_modifier(
        cmd_new_simple(CT_EXPR_CMD, nullptr, nullptr, expr_new_block_item(block_of(num(1)))), seq("x", "a"));
    CMD *b = cmd_if_modifier(cmd_new_simple(CT_EXPR_CMD, nullptr, nullptr, call("f", nullptr)), seq("x", "b"));
    CMD *c = cmd_if_modifier(cmd_new_simple(CT_EXPR_CMD, nullptr, nullptr, call("f", nullptr)), seq("x", "c"));
    CMD *block = cmd_optimize_block(chain_of({do_loop, b, c}));
    EXPECT_EQ(block, do_loop);
    EXPECT_EQ(block->type, CT_EXPR_CMD);
    cmd_release_chain(block);
}

EXPR *next_op(const char *label) {
    // A bare next is a node with no operands, while a labelled one carries the label as a literal.
    // Loop closing tells the two apart by this.
    return label ? op1(O_NEXT, expr_new_literal(strdup(label))) : expr_new_op(O_NEXT, 0, nullptr, nullptr, nullptr);
}
CMD *next_if(const char *label, EXPR *cond) {
    return cmd_if_modifier(cmd_new_simple(CT_EXPR_CMD, nullptr, nullptr, next_op(label)), cond);
}

TEST_F(Tree, LoopClosingAndNextJumps) {
    CMD *skip = next_if(nullptr, var("y"));
    CMD *work = stmt(call("f", nullptr));
    CMD *loop = while_loop(var("x"), cmd_optimize_block(chain_of({skip, work})));
    // Closing the loop has added this statement behind the last one of the body. It holds the
    // re-test and leaves the loop through a last.
    CMD *closing = work->next;
    ASSERT_NE(closing, nullptr);
    EXPECT_EQ(skip->type, CT_JUMP);
    EXPECT_EQ(skip->u2.chain, closing);
    EXPECT_TRUE(skip->flags & CF_HAS_COND);  // jumps only when $y holds
    EXPECT_EQ(skip->short_stab, sym("y"));
    EXPECT_EQ(closing->type, CT_EXPR_CMD);
    EXPECT_EQ(closing->next, skip);          // the circle
    EXPECT_EQ(dump(closing->u2.expr), "LAST()");
    // The two tests have opposite senses: the loop statement enters while $x is true, and the
    // closing one runs its last when $x is false.
    EXPECT_NE(closing->flags & CF_INVERT, loop->flags & CF_INVERT);
    EXPECT_EQ(closing->label, loop->label);
    EXPECT_EQ(loop->u2.chain, closing);
    cmd_release_chain(cmd_optimize_block(chain_of({loop})));

    // With a continue part the jump goes there, and a labelled next for
    // another loop stays.
    skip = next_if(nullptr, var("y"));
    CMD *outer = next_if("OUTER", var("z"));
    CMD *cont = cmd_optimize_block(chain_of({stmt(call("c", nullptr))}));
    loop = cmd_new_compound(CT_WHILE, 1, var("x"), cmd_optimize_block(chain_of({skip, outer})), cont);
    // The label must be in place before the loop is closed, because a labelled next is turned into
    // a jump only when it names this loop.
    cmd_set_label(strdup("INNER"), loop);
    cmd_finish_loop(loop);
    EXPECT_EQ(skip->u2.chain, cont);
    EXPECT_EQ(outer->type, CT_EXPR_CMD);
    // The body runs on into the continue part through next, so the closing test belongs after the
    // last statement of that part.
    EXPECT_EQ(outer->next, cont);
    EXPECT_EQ(cont->next->u2.expr->opcode, O_LAST);
    cmd_release_chain(cmd_optimize_block(chain_of({loop})));

    // An if-run ending the body continues to the re-test.
    CMD *run = cmd_new_if(CT_IF, var("y"), block_of(num(1)), nullptr);
    loop = while_loop(var("x"), cmd_optimize_block(chain_of({run})));
    // A true test leaves the if-run through u2.chain and a false one through next. With the run at
    // the end of the body, both have to arrive at the closing test.
    EXPECT_EQ(run->u2.chain, run->next);
    EXPECT_EQ(run->next->u2.expr->opcode, O_LAST);
    cmd_release_chain(cmd_optimize_block(chain_of({loop})));
}

TEST_F(Tree, DebuggerHooks) {
    STAB *file = sym_source_file("dbg.vk");
    sym_ensure_array(file);
    for (int line = 1; line <= 3; line++) {
        STR *text = str_from_text("x;\n", 3);
        // The debugger support looks up line texts in this array, so the lines have to exist
        // before a statement is built on one of them.
        ary_put(stab_array(file), static_cast<int16_t>(line), text);
    }
    STAB *saved_file = cmd_current->file;
    uint16_t saved_line = cmd_current->line;
    cmd_current->file = file;
    cmd_current->line = 2;
    // On just while the statements are constructed: the hook is added by the constructor, not by a
    // later pass.
    lex_opt_d = true;
    CMD *s = cmd_new_simple(CT_EXPR_CMD, nullptr, nullptr, call("f", nullptr));
    CMD *hook = s->head;
    // The constructor returns the statement itself, and the hook that runs before it is reached
    // through head.
    ASSERT_NE(hook, s);
    EXPECT_EQ(hook->next, s);
    EXPECT_EQ(hook->flags, CF_DEBUG_HOOK | CF_HAS_COND | SC_DEBUG_CHECK);
    EXPECT_EQ(dump(hook->cond), "SUBR(WORD DB~, -@)");
    // The text "x;\n" counts as 0 when read as a number. Marking the line gives the same string
    // the numeric value 2, its line number.
    EXPECT_EQ(str_number(ary_get(stab_array(file), 2, 0)), 2);   // the line is breakable
    // unless inverts the statement, not its hook.
    cmd_invert_cond(s);
    EXPECT_TRUE(s->flags & CF_INVERT);
    EXPECT_FALSE(hook->flags & CF_INVERT);
    // A second statement on the same line gets no second hook.
    CMD *t = cmd_new_simple(CT_EXPR_CMD, nullptr, nullptr, call("g", nullptr));
    EXPECT_EQ(t->head, nullptr);
    lex_opt_d = false;
    cmd_current->file = saved_file;
    cmd_current->line = saved_line;
    cmd_release_chain(cmd_optimize_block(chain_of({s, t})));
}

// Under -d the elsif and else parts keep their hooks: a false test passes
// through the next part's hook.
TEST_F(Tree, DebuggerHooksInsideAnIfRun) {
    STAB *file = sym_source_file("run.vk");
    sym_ensure_array(file);
    for (int line = 1; line <= 6; line++) ary_put(stab_array(file), static_cast<int16_t>(line), str_from_text("x;\n", 3));
    STAB *saved_file = cmd_current->file;
    uint16_t saved_line = cmd_current->line;
    cmd_current->file = file;
    // Built before the switch is turned on, so the bodies carry no hooks and the walk below meets
    // just those of the if-run.
    CMD *b1 = block_of(num(1)), *b2 = block_of(num(2)), *b3 = block_of(num(3));
    lex_opt_d = true;
    cmd_current->line = 3;
    CMD *elsif = cmd_new_compound(CT_ELSIF, 1, var("b"), b2, b3);
    cmd_current->line = 5;
    statement_start_line = 1;
    CMD *run = cmd_new_if(CT_IF, var("a"), b1, elsif);
    lex_opt_d = false;
    cmd_current->file = saved_file;
    cmd_current->line = saved_line;
    std::vector<std::string> walk;
    for (CMD *c = run->head; c; c = c->next)
        walk.push_back(std::to_string(c->line) + ((c->flags & CF_DEBUG_HOOK) ? "hook" : c->type == CT_ELSE ? "else" : "if"));
    EXPECT_EQ(walk, (std::vector<std::string>{"1hook", "1if", "3hook", "3if", "5hook", "5else"}));
    CMD *first_if = run->head->next;
    EXPECT_EQ(first_if->u2.chain, run);   // a true test leaves the run
    cmd_release_chain(cmd_optimize_block(chain_of({run})));
}

// The range in a condition, as its first run leaves it (FLIP), optimised
// for both of its halves.
TEST_F(Tree, FlipFlopConditionGetsTwoCopies) {
    EXPR *start = match(O_MATCH, var("_"), spat("BEGIN", SPAT_SCAN_FIRST | SPAT_ALL_LITERAL));
    // expr_new_op has parameters for three operands, so the fourth operand of a four-slot node
    // comes from this global and must be set before the call.
    expr_operand4 = nullptr;
    EXPR *range = expr_new_op(O_FLIP_OR_RANGE, 4, start, numeq("n", 5), nullptr);
    range->opcode = O_FLIP;
    CMD *s = cmd_new_if(CT_IF, range, block_of(num(1)), nullptr);
    cmd_optimize_cond(s, 1, 0);
    EXPECT_EQ(cmd_kind(s), SC_SUBSTRING_MATCH);
    EXPECT_EQ(s->flags & (CF_FLIP_FLOP | 0x1C0), CF_FLIP_FLOP | 0x180);
    // The two conditions stay in slots 1 and 2. Slots 3 and 4 now lie past the count and hold the
    // statement copies, one for each state of the range.
    ASSERT_EQ(range->count, 2);
    CMD *on = range->arg[3].p.cmd;
    CMD *off = range->arg[4].p.cmd;
    ASSERT_TRUE(on && off);
    EXPECT_EQ(cmd_kind(on), SC_SUBSTRING_MATCH);
    EXPECT_EQ(cmd_kind(off), SC_NUMERIC_COMPARE);   // the end condition's own short-cut
    EXPECT_EQ(off->short_stab, sym("n"));
    EXPECT_TRUE(off->flags & CF_FLIP_FLOP);
    // Evaluating the range still runs the match.
    EXPECT_EQ(dump(range->arg[1].p.expr), "MATCH(STAB _, SPAT~)");
    // Plain free gives back the two statement copies alone. The expressions they refer to still
    // belong to the tree that is released next.
    free(on);
    free(off);
    cmd_release_chain(s);
}

// ---- subroutines ----

SUBR *define(const char *name, EXPR *body) {
    return cmd_define_sub(strdup(name), block_of(body));
}

TEST_F(Tree, CallSavingCollectsValuesComputedBeforeACall) {
    auto n_minus_1 = [] { return expr_new_list(op2(O_SUBTRACT, var("n"), num(1))); };
    // The entries of to_save are numbered from 1 and fill is the last index in use, so a fill of 0
    // means an empty list.
    SUBR *s = define("fact", op2(O_MULTIPLY, var("n"), call("fact", n_minus_1())));
    EXPECT_EQ(s->to_save->fill, 0);   // $n is read directly: nothing to keep
    EXPECT_EQ(s->body->type, CT_EXPR_CMD);

    EXPR *sum = op2(O_ADD, var("n"), var("m"));
    // The sum lives in its node's own result string, which a recursive call overwrites. With $n =
    // 3 and $m = 1 the outer sum is 4; the inner call, with $n = 2, leaves 3 there, and without
    // saving the product would use that 3.
    s = define("fact", op2(O_MULTIPLY, sum, call("fact", n_minus_1())));
    ASSERT_EQ(s->to_save->fill, 1);
    EXPECT_EQ(s->to_save->items[1], sum->result);
    EXPECT_EQ(stab_slots(sym("fact"))->subroutine, s);   // redefinition replaces it

    // Nothing to the left of the call: nothing to save.
    s = define("g", op2(O_ADD, call("g", nullptr), num(1)));
    // The call runs before the constant is added, so no computed value is waiting while it does.
    EXPECT_EQ(s->to_save->fill, 0);

    // A constant-string eval may call back: it counts as a call.
    sum = op2(O_ADD, var("n"), var("m"));
    s = define("h", op2(O_CONCAT, sum, op1(O_EVAL, text("h()"))));
    ASSERT_EQ(s->to_save->fill, 1);
    EXPECT_EQ(s->to_save->items[1], sum->result);
}

TEST_F(Tree, CallSavingSkipsValuesNoCallCanStillNeed) {
    auto minus = [](double k) { return expr_new_list(op2(O_SUBTRACT, var("n"), num(k))); };
    // A call's own value comes back on the result stack, and the test of
    // ?: is read before the branch holding the call runs.
    EXPR *two_calls = op2(O_ADD, call("fib", minus(1)), call("fib", minus(2)));
    // Both recursive calls stand in one branch, beside each other, which is the case where a scan
    // that saved too much would list the first call's value or the comparison.
    SUBR *s = define("fib", expr_new_op(O_COND_EXPR, 3, op2(O_LT, var("n"), num(2)), var("n"), two_calls));
    EXPECT_EQ(s->to_save->fill, 0);

    // The test of && or || can be the operator's own value, still stacked
    // while a later operand calls.
    EXPR *gt = op2(O_GT, var("n"), num(0));
    SUBR *g = define("g", op2(O_ADD, op2(O_OR, gt, call("g", minus(1))), call("g", minus(2))));
    EXPR *negated = op1(O_NOT, var("n"));
    SUBR *h = define("h", op2(O_AND, negated, call("h", minus(1))));
    auto saves = [](SUBR *sub, STR *value) {
        for (int32_t i = 1; i <= sub->to_save->fill; i++)
            if (sub->to_save->items[i] == value) return true;
        return false;
    };
    // The two results are searched for instead of checked by position, because the scan may list
    // further values for these bodies.
    EXPECT_TRUE(saves(g, gt->result));
    EXPECT_TRUE(saves(h, negated->result));

    // The same comparison as an operand computed before a call is kept, and
    // so is a test the scan does not know to be rewritten whole each time.
    EXPR *cmp = op2(O_LT, var("n"), num(2));
    s = define("k", op2(O_ADD, cmp, call("k", minus(1))));
    // The comparison has the same operator as the test in fib, but here it is an operand of the
    // addition and is still needed after the call returns.
    ASSERT_EQ(s->to_save->fill, 1);
    EXPECT_EQ(s->to_save->items[1], cmp->result);
    EXPR *joined = op2(O_CONCAT, var("n"), var("m"));
    s = define("k", expr_new_op(O_COND_EXPR, 3, joined, num(0), call("k", minus(1))));
    ASSERT_EQ(s->to_save->fill, 1);
    EXPECT_EQ(s->to_save->items[1], joined->result);
}

TEST_F(Tree, RedefinitionWhileRunningKeepsTheOldBody) {
    SUBR *old = define("busy", call("busy", nullptr));
    CMD *old_body = old->body;
    // Stands in for a running call. A redefinition must then make a new SUBR, because the caller
    // is still walking the statements of the old body.
    old->depth = 1;   // a call is running
    SUBR *fresh = define("busy", num(2));
    EXPECT_NE(fresh, old);
    EXPECT_EQ(old->body, old_body);   // still there for the running call
    EXPECT_EQ(old_body->type, CT_EXPR_CMD);
    old->depth = 0;
}

TEST_F(Tree, DebuggerRecordsWhereASubroutineIs) {
    // Built before the debugger switch is on, so the body has no hook and the test concerns the
    // recorded position alone.
    CMD *body = block_of(num(1));
    STAB *saved_file = cmd_current->file;
    uint16_t saved_line = cmd_current->line;
    cmd_current->file = sym_source_file("where.vk");
    cmd_current->line = 12;
    lex_sub_line = 10;
    lex_opt_d = true;
    cmd_define_sub(strdup("located"), body);
    lex_opt_d = false;
    lex_sub_line = 0;
    cmd_current->file = saved_file;
    cmd_current->line = saved_line;
    HASH *subs = stab_hash(sym("DB'sub"));
    ASSERT_NE(subs, nullptr);
    STR *where = htab_get(subs, "main'located", 12, 0);
    EXPECT_EQ(lit_text(where), "where.vk:10-12");
}

TEST_F(Tree, RedefinitionWarnsWithTheNewLine) {
    STAB *saved_file = cmd_current->file;
    uint16_t saved_line = cmd_current->line;
    cmd_current->file = sym_source_file("redef.vk");
    cmd_current->line = 3;
    define("twice", num(1));
    cmd_current->line = 7;
    CMD *body = block_of(num(2));
    cmd_current->line = 9;
    std::string quiet = stderr_of([&] { cmd_define_sub(strdup("twice"), block_of(num(3))); });
    opt_warn = 1;
    std::string err = stderr_of([&] { cmd_define_sub(strdup("twice"), body); });
    opt_warn = 0;
    EXPECT_EQ(quiet, "");
    EXPECT_EQ(err, "Subroutine twice redefined at redef.vk line 7.\n");
    EXPECT_EQ(cmd_current->line, 9);   // the current statement is back
    cmd_current->file = saved_file;
    cmd_current->line = saved_line;
}

TEST_F(Tree, ReturnWrapsTheBody) {
    // A return that is not the body's last statement (here nested inside a
    // block) needs the frame to leave through.
    SUBR *s = define("r2", expr_new_block_item(block_of(op2(O_RETURN, nullptr, expr_new_list(num(1))))));
    // The wrapper is a labelled block, which gives the nested return a frame to leave. Its head
    // points back to itself because the block is the single statement of the body.
    ASSERT_EQ(s->body->type, CT_BLOCK);
    EXPECT_STREQ(s->body->label, "_SUB_");
    EXPECT_TRUE(s->body->flags & CF_LAST_OF_BLOCK);
    EXPECT_EQ(s->body->head, s->body);
    // The body's only return, as its last statement, ends it without one.
    s = define("r", op2(O_RETURN, nullptr, expr_new_list(num(1))));
    ASSERT_EQ(s->body->type, CT_EXPR_CMD);
    EXPECT_EQ(s->body->label, nullptr);
    // As the last statement, the return has its expression in cond, and the flag there records
    // that it ends the body without a frame to unwind.
    ASSERT_NE(s->body->cond, nullptr);
    EXPECT_TRUE(s->body->cond->flags & EF_TAIL_RETURN);
}

// ---- release ----

TEST_F(Tree, ReleasingAGeneratedListArrayRemovesOnlyThatSymbol) {
    STAB *g = sym_generate();
    // Registration, not the _GEN_ prefix, marks a symbol as the tree's to remove. The name chosen
    // below has the same prefix but is not registered, so it has to survive.
    expr_register_generated(g);
    // Copied now, because the symbol may be gone when the name is looked up after the release.
    std::string gname = stab_name(g);
    sym("_GEN_mine");
    auto aassign = [](STAB *a) {
        EXPR *e = assign(op1(O_ARRAY, expr_new_item(A_STAB, sym_ensure_array(a))), list2(num(1), num(2)));
        e->opcode = O_AASSIGN;   // as its first run leaves it
        return e;
    };
    expr_release(aassign(g));
    // The second argument 0 asks for an existing symbol and does not create one; with 1 the lookup
    // itself would bring the name back.
    EXPECT_EQ(sym_lookup(gname.c_str(), 0), nullptr);
    expr_release(aassign(sym("_GEN_mine")));
    EXPECT_NE(sym_lookup("_GEN_mine", 0), nullptr);
    // A foreach that never ran still has its ASSIGN.
    g = sym_generate();
    expr_register_generated(g);
    gname = stab_name(g);
    expr_release(assign(op1(O_ARRAY, expr_new_item(A_STAB, sym_ensure_array(g))), list2(num(1), num(2))));
    EXPECT_EQ(sym_lookup(gname.c_str(), 0), nullptr);
}

TEST_F(Tree, ReleaseWalksStopAtTheFirstStatement) {
    CMD *loop = while_loop(var("x"), cmd_optimize_block(chain_of({stmt(num(1)), stmt(num(2))})));
    cmd_release_chain(cmd_optimize_block(chain_of({loop})));   // a closed loop: no endless walk

    CMD *a = stmt(num(1));
    CMD *b = stmt(num(2));
    chain_of({a, b});
    // Starting from the second statement of the chain is what the release reports as malformed.
    // The other tests of whole trees demand that this message does not appear.
    std::string err = stderr_of([&] { cmd_release_chain(b); });
    EXPECT_NE(err.find("Malformed cmd links"), std::string::npos);
    a->next = nullptr;      // b went with that walk
    cmd_release_chain(a);
}

}  // namespace
