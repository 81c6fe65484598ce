// Node tables: opcode numbering against the names, operand kinds, the
// dissolvable kinds and the operand-mode words.
#include <gtest/gtest.h>

#include <cstring>

#include "compiler/tree/cmd.h"
#include "compiler/tree/expr.h"
#include "compiler/lex/keyword_table.h"
#include "compiler/lex/toke.h"

// Checks lookup tables indexed by enum constants, and the keyword lookup, against values written
// out by hand. No test passes data to another: each reads the shared tables directly and writes
// only its own locals. Samples pin single entries, and totals over a whole table back them up, so
// a changed entry can fail a test even when no sample names it.
TEST(OpcodeTable, NumbersMatchNames) {
    struct { uint16_t op; const char *name; } cases[] = {
        {O_NULL, "NULL"}, {O_RCAT, "RCAT"}, {O_ITEM, "ITEM"}, {O_CONCAT, "CONCAT"},
        {O_STUDY, "STUDY"}, {O_COND_EXPR, "COND_EXPR"}, {O_SPLICE, "SPLICE"}, {O_SUBR, "SUBR"},
        {O_LIST, "LIST"}, {O_EOF, "EOF"}, {O_RETURN, "RETURN"}, {O_RANGE, "RANGE"},
        {O_FLIP_OR_RANGE, "FLIP_OR_RANGE"}, {O_UNSHIFT, "UNSHIFT"}, {O_EVAL, "EVAL"},
        {O_FTRREAD, "FTRREAD"}, {O_FTLINK, "FTLINK"}, {O_SYMLINK, "SYMLINK"}, {O_FTSUID, "FTSUID"},
        {O_FTBINARY, "FTBINARY"}, {O_SSELECT, "SSELECT"}, {O_GETLOGIN, "GETLOGIN"},
        {O_PIPE, "PIPE"}, {O_TRY, "TRY"}, {O_EVALONCE, "EVALONCE"},
    };
    for (auto &c : cases) EXPECT_STREQ(opcode_names[c.op], c.name) << c.op;
    // The loop above still passes if the enum and the name table shift together, so fixed numbers
    // pin the positions themselves.
    EXPECT_EQ(O_RCAT, 1);
    EXPECT_EQ(O_LIST, 101);
    EXPECT_EQ(O_UNSHIFT, 180);
    EXPECT_EQ(O_FTRREAD, 184);
    EXPECT_EQ(O_SYMLINK, 205);
    EXPECT_EQ(O_SOCKET, 213);
    EXPECT_EQ(O_VEC, 247);
    EXPECT_EQ(O_EVALONCE, 268);
    // One past O_EVALONCE (268) the table still has an entry, whose name is its own number in
    // digits.
    EXPECT_STREQ(opcode_names[269], "269");
}

TEST(OperandKinds, NamesAndDirectKinds) {
    EXPECT_STREQ(operand_kind_names[A_NULL], "A_NULL");
    EXPECT_STREQ(operand_kind_names[A_LVAL], "LVAL");
    EXPECT_STREQ(operand_kind_names[A_LENSTAB], "LENSTAB");
    EXPECT_STREQ(operand_kind_names[22], "22");
    int direct[] = {A_CMD, A_STAB, A_LITERAL, A_ARYLEN, A_ARYSTAB, A_WORD, A_STAR, A_LSTAR, A_WANTARRAY};
    int count = 0;
    for (int k = 0; k < A_KIND_COUNT; k++) count += direct_operand_kinds[k];
    // Together with the loop below this covers the unlisted kinds too: nine listed entries of 1
    // use up the sum of 9, leaving 0 for the rest.
    EXPECT_EQ(count, 9);
    for (int k : direct) EXPECT_EQ(direct_operand_kinds[k], 1) << k;
    EXPECT_EQ(A_SPAT | A_DEFERRED, 0x29);
}

TEST(OperandModes, WordsByOpcode) {
    struct { uint16_t op; uint16_t word; } cases[] = {
        {O_NULL, 0}, {O_TRY, 0}, {O_KEYS, 0}, {O_ITEM, 1}, {O_FTBINARY, 1}, {O_EVALONCE, 1},
        {O_CHOP, 3}, {O_LIST, 3}, {O_AELEM, 4}, {O_FLOP, 4}, {O_ASSIGN, 5}, {O_PIPE, 5},
        {O_REPEAT, 7}, {O_SUBR, 0xC}, {O_UNSHIFT, 0xC}, {O_PRINT, 0xD}, {O_AASSIGN, 0xF},
        {O_SPLIT, 0x11}, {O_VEC, 0x15}, {O_SPLICE, 0x1C}, {O_SEND, 0x35}, {O_LSLICE, 0x3C},
        {O_SSELECT, 0x55}, {O_MSGRCV, 0x155}, {O_SOCKPAIR, 0x155},
        // symlink and readlink sit inside the file-test range but are not tests
        {O_SYMLINK, 5}, {O_READLINK, 1},
    };
    for (auto &c : cases) EXPECT_EQ(operand_modes[c.op], c.word) << opcode_names[c.op];
    // Operand pairs: SPLICE is deferred, list, scalar.
    EXPECT_EQ(expr_operand_mode(O_SPLICE, 1), 0u);
    // Operands count from 1 and take two bits each, lowest first. O_SPLICE's 0x1C is 01 11 00 in
    // binary, so operand 2 gives 3 and operand 3 gives 1.
    EXPECT_EQ(expr_operand_mode(O_SPLICE, 2), 3u);
    EXPECT_EQ(expr_operand_mode(O_SPLICE, 3), 1u);
    int used = 0;
    // Indexed by the mode word itself; the largest one expected above, 0x155 (341), fits in 512
    // entries.
    bool seen[0x200] = {};
    for (int op = 0; op < O_OPCODE_COUNT; op++)
        if (!seen[operand_modes[op]]) { seen[operand_modes[op]] = true; used++; }
    // The cases above already hold 16 different words, so this total means no opcode uses a word
    // outside that list.
    EXPECT_EQ(used, 16);  // the mode table has 16 distinct words, 0 included
}

TEST(StatementNode, LayoutFacts) {
    CMD c{};
    c.u2.range.offset = -3;
    c.u2.range.max_index = 40;
    // Read back only after max_index is written, which shows that the two fields do not overlap
    // and that offset keeps its sign.
    EXPECT_EQ(c.u2.range.offset, -3);
    EXPECT_EQ(c.u2.range.max_index, 40);
    c.flags = SC_NUMERIC_COMPARE | CF_MISS_DECIDES | CF_HIT_DECIDES;
    // The kind shares the flags word with the CF_ bits, and cmd_kind must return it without them.
    EXPECT_EQ(cmd_kind(&c), 12u);
    EXPECT_EQ(cmd_current, &cmd_compiling);
}

TEST(KeywordTable, TokensOpcodesAndGroups) {
    EXPECT_EQ(kw_count(), 206);
    struct { const char *w; int token; uint16_t value; } cases[] = {
        {"print", TK_LIST_OP, O_PRINT}, {"return", TK_LIST_OP, O_RETURN},
        {"EQ", TK_EQUALITY, O_SEQ}, {"cmp", TK_EQUALITY, O_SCMP}, {"GE", TK_RELATIONAL, O_SGE},
        {"ioctl", TK_HANDLE_ARG2, O_SYSIOCTL}, {"socketpair", TK_SOCKETPAIR, O_SOCKPAIR},
        {"getprotobynumber", TK_FN_ONEARG, O_GPBYNUMBER}, {"length", TK_UNARY_NAMED, O_LENGTH},
        {"pop", TK_POP, KV_NONE}, {"split", TK_SPLIT, KV_NONE}, {"goto", TK_LOOP_EXIT, O_GOTO},
        {"foreach", TK_FOR, KV_NONE}, {"x", TK_MULTIPLICATIVE, O_REPEAT}, {"qx", TK_TERM, KV_NONE},
        {"y", TK_TRANSLATE, KV_NONE}, {"dbmclose", TK_HASH_FN, O_DBMCLOSE}, {"vec", TK_FN_THREEARG, O_VEC},
        {"msgrcv", TK_FN_FIVEARG, O_MSGRCV}, {"using", TK_USING, KV_NONE},
    };
    for (auto &c : cases) {
        const KEYWORD *k = kw_find(c.w);
        // Stops the test at an unknown word, because k is dereferenced next.
        ASSERT_NE(k, nullptr) << c.w;
        EXPECT_EQ(k->token, c.token) << c.w;
        EXPECT_EQ(k->value, c.value) << c.w;
    }
    // Lookup is exact: EQ is found above but Eq is not, and neither a shortened nor a lengthened
    // keyword matches.
    for (const char *w : {"Print", "PRINT", "Eq", "z", "prin", "printff", "X", "sub_", "Q"})
        EXPECT_EQ(kw_find(w), nullptr) << w;
}
