// The parser driver over the real grammar's tables, fed by a scripted token
// source; the actions only log their rule numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/parse/parse.h"
#include "compiler/lex/toke.h"

namespace {

// One scripted parse. The log holds "t<number>" for each token handed out
// and the rule number of each reduction, in the order they happened.
struct Parse {
    std::vector<int> tokens;
    size_t next = 0;
    std::vector<std::string> log;
    std::vector<int> rules;
    std::vector<std::string> errors;
    int16_t result = -1;
};
Parse *run;

int scripted_token() {
    int t = run->next < run->tokens.size() ? run->tokens[run->next++] : 0;
    run->log.push_back("t" + std::to_string(t));
    return t;
}
// Each token's value is its position in the script, from 1; past the end 0.
void scripted_value(PARSE_VALUE *cell) {
    *cell = PARSE_VALUE{};
    cell->ival = static_cast<int16_t>(run->next);
}
int logged_error(const char *message) {
    run->errors.push_back(message);
    return 0;
}
void logged_action(int rule, PARSE_VALUE *, PARSE_VALUE *) {
    run->log.push_back(std::to_string(rule));
    run->rules.push_back(rule);
}

Parse parse(std::vector<int> tokens,
          void (*action)(int, PARSE_VALUE *, PARSE_VALUE *) = logged_action) {
    Parse r;
    r.tokens = std::move(tokens);
    run = &r;
    parse_hooks = {scripted_token, scripted_value, logged_error, action};
    r.result = parse_script();
    parse_hooks = parse_default_hooks;
    run = nullptr;
    return r;
}

// True when `want` occurs in `rules` in this order (not necessarily next to
// each other).
bool in_order(const std::vector<int> &rules, const std::vector<int> &want) {
    size_t i = 0;
    for (int r : rules)
        if (i < want.size() && r == want[i]) ++i;
    return i == want.size();
}

bool has(const std::vector<int> &rules, int rule) {
    for (int r : rules)
        if (r == rule) return true;
    return false;
}

std::string joined(const std::vector<std::string> &log) {
    std::string s;
    for (auto &e : log) {
        if (!s.empty()) s += ' ';
        s += e;
    }
    return s;
}

// Whether the reduction by `rule` happened after the n-th hand-out of
// `token` and before the next token was asked for.
bool reduced_before_next_read(const Parse &r, int token, int rule, int nth = 1) {
    std::string want = "t" + std::to_string(token);
    size_t i = 0;
    for (; i < r.log.size(); ++i)
        if (r.log[i] == want && --nth == 0) break;
    for (++i; i < r.log.size() && r.log[i][0] != 't'; ++i)
        if (r.log[i] == std::to_string(rule)) return true;
    return false;
}

TEST(ParseDriver, EmptyInputIsAnEmptyProgram) {
    Parse r = parse({});
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(r.errors.empty());
    // program_start and the empty statement list before anything is read.
    EXPECT_EQ(joined(r.log), "1 10 t0 2");
    EXPECT_EQ(parse_lookahead, 0);
}

TEST(ParseDriver, ForcedReductionsRunBeforeTheNextTokenIsRead) {
    // { $h{$k;}; } -- the tokenizer puts a ';' before every '}'
    Parse r = parse({'{', TK_SCALAR, '{', TK_SCALAR, ';', '}', ';', ';', '}', TK_SCALAR, ';'});
    ASSERT_EQ(r.result, 0) << joined(r.log);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.log.front(), "1");                         // program_start
    EXPECT_TRUE(reduced_before_next_read(r, '{', 9));      // block_start
    EXPECT_TRUE(reduced_before_next_read(r, '}', 99));     // hash subscript
    EXPECT_TRUE(reduced_before_next_read(r, ';', 16, 2));  // end of statement
    EXPECT_TRUE(reduced_before_next_read(r, ';', 15, 3));  // empty statement
    EXPECT_TRUE(reduced_before_next_read(r, '}', 8, 2));   // end of block
}

TEST(ParseDriver, ValuesStayInStepWithStates) {
    // $a[1]: rule 96 sees the values of its four symbols; the expression's
    // value came up from the term by the preset default.
    static std::vector<int> seen;
    seen.clear();
    auto record = [](int rule, PARSE_VALUE *rhs, PARSE_VALUE *value) {
        if (rule != 96) return;
        for (int i = 1; i <= 4; ++i) seen.push_back(rhs[i].ival);
        EXPECT_EQ(value->ival, rhs[1].ival);
    };
    Parse r = parse({TK_SCALAR, '[', TK_TERM, ']', ';'}, record);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
}

// The conflicts the grammar leaves to the defaults, and what precedence
// decides.
struct Resolution {
    const char *what;
    std::vector<int> tokens;
    std::vector<int> in_order;      // reductions in this order
    std::vector<int> absent;        // reductions that must not happen
};

TEST(ParseDriver, ConflictsAndPrecedenceResolveAsTheGrammarSays) {
    const Resolution cases[] = {
        {"print $a = 1: the assignment is the argument",
         {TK_LIST_OP, TK_SCALAR, '=', TK_TERM, ';'}, {94, 52, 50, 173}, {176}},
        {"print $x++: postincrement of $x, not $x as handle",
         {TK_LIST_OP, TK_SCALAR, TK_INCREMENT, ';'}, {94, 82, 173}, {176}},
        {"print $fh @list: $fh is the handle",
         {TK_LIST_OP, TK_SCALAR, TK_ARRAY, ';'}, {98, 176}, {173}},
        {"print ++$x: the increment starts the list",
         {TK_LIST_OP, TK_INCREMENT, TK_SCALAR, ';'}, {94, 84, 173}, {172}},
        {"print FOO: FOO is the handle",
         {TK_LIST_OP, TK_BAREWORD, ';'}, {174}, {186}},
        {"print FOO, 1: a comma operator after print FOO",
         {TK_LIST_OP, TK_BAREWORD, ',', TK_TERM, ';'}, {174, 107, 49}, {186, 175}},
        {"print FOO $x",
         {TK_LIST_OP, TK_BAREWORD, TK_SCALAR, ';'}, {94, 175}, {174, 186}},
        {"print FOO ++$x: the increment starts the list",
         {TK_LIST_OP, TK_BAREWORD, TK_INCREMENT, TK_SCALAR, ';'}, {84, 175}, {174}},
        {"print $fh $b, $c: the list goes on",
         {TK_LIST_OP, TK_SCALAR, TK_SCALAR, ',', TK_SCALAR, ';'}, {49, 176}, {}},
        {"$x++ is a postfix increment",
         {TK_SCALAR, TK_INCREMENT, ';'}, {94, 82, 77}, {}},
        {"-f FH tests the handle",
         {TK_FILE_TEST, TK_BAREWORD, ';'}, {86}, {186, 87}},
        {"-f $x tests the file named by $x",
         {TK_FILE_TEST, TK_SCALAR, ';'}, {94, 87}, {88}},
        {"-t alone", {TK_FILE_TEST, ';'}, {88}, {}},
        {"close(FH): a handle",
         {TK_HANDLE_OPT, '(', TK_BAREWORD, ')', ';'}, {178, 133}, {186}},
        {"binmode(FH, 1): a handle before ','",
         {TK_HANDLE_ARG1, '(', TK_BAREWORD, ',', TK_TERM, ')', ';'}, {178, 48, 138}, {186}},
        {"** groups to the right",
         {TK_SCALAR, TK_POWER, TK_SCALAR, TK_POWER, TK_SCALAR, ';'}, {94, 94, 94, 61, 61}, {}},
        {"additive operators group to the left",
         {TK_SCALAR, TK_ADDITIVE, TK_SCALAR, TK_ADDITIVE, TK_SCALAR, ';'},
         {94, 94, 63, 94, 63}, {}},
        {"* binds tighter than +",
         {TK_SCALAR, TK_ADDITIVE, TK_SCALAR, TK_MULTIPLICATIVE, TK_SCALAR, ';'},
         {94, 94, 94, 62, 63}, {}},
        {"defined $x + 1 is (defined $x) + 1",
         {TK_LVALUE_FN, TK_SCALAR, TK_ADDITIVE, TK_TERM, ';'}, {155, 107, 63}, {}},
        {"a ? b : c = d assigns to the conditional",
         {TK_SCALAR, '?', TK_SCALAR, ':', TK_SCALAR, '=', TK_SCALAR, ';'},
         {94, 94, 94, 74, 94, 52}, {}},
        {"a named unary binds tighter than <",
         {TK_UNARY_NAMED, TK_SCALAR, TK_RELATIONAL, TK_TERM, ';'}, {125, 107, 66}, {}},
        {"a named unary binds looser than +",
         {TK_UNARY_NAMED, TK_SCALAR, TK_ADDITIVE, TK_TERM, ';'}, {107, 63, 125}, {}},
        {"a file test binds looser than =~",
         {TK_FILE_TEST, TK_SCALAR, TK_BIND, TK_MATCH, ';'}, {108, 75, 87}, {}},
        {"unary minus takes a term: -$x ** 2 is (-$x) ** 2",
         {'-', TK_SCALAR, TK_POWER, TK_TERM, ';'}, {94, 78, 107, 61}, {}},
    };
    for (const auto &c : cases) {
        Parse r = parse(c.tokens);
        EXPECT_EQ(r.result, 0) << c.what;
        EXPECT_TRUE(r.errors.empty()) << c.what;
        EXPECT_TRUE(in_order(r.rules, c.in_order)) << c.what << ": " << joined(r.log);
        for (int rule : c.absent)
            EXPECT_FALSE(has(r.rules, rule)) << c.what << ": rule " << rule << " in "
                                             << joined(r.log);
    }
}

TEST(ParseDriver, NonAssociativeOperatorsDoNotChain) {
    const struct {
        const char *what;
        std::vector<int> tokens;
    } cases[] = {
        {"a == b == c", {TK_SCALAR, TK_EQUALITY, TK_SCALAR, TK_EQUALITY, TK_SCALAR, ';'}},
        {"a < b < c", {TK_SCALAR, TK_RELATIONAL, TK_SCALAR, TK_RELATIONAL, TK_SCALAR, ';'}},
        {"a .. b .. c", {TK_SCALAR, TK_RANGE, TK_SCALAR, TK_RANGE, TK_SCALAR, ';'}},
        {"++$x++", {TK_INCREMENT, TK_SCALAR, TK_INCREMENT, ';'}},
        {"--$x--", {TK_DECREMENT, TK_SCALAR, TK_DECREMENT, ';'}},
    };
    for (const auto &c : cases) {
        Parse r = parse(c.tokens);
        EXPECT_EQ(r.errors, std::vector<std::string>{"parse error"}) << c.what;
        EXPECT_EQ(r.result, 0) << c.what;   // skipped up to the ';'
    }
    // One of each is fine.
    Parse ok = parse({TK_SCALAR, TK_EQUALITY, TK_SCALAR, TK_RELATIONAL, TK_SCALAR, ';'});
    EXPECT_TRUE(ok.errors.empty());
    EXPECT_TRUE(in_order(ok.rules, {66, 67}));
}

TEST(ParseDriver, ABadStatementIsSkippedToTheNextSemicolon) {
    // $x = ; $y;
    Parse r = parse({TK_SCALAR, '=', ';', TK_SCALAR, ';'});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.errors, std::vector<std::string>{"parse error"});
    EXPECT_TRUE(in_order(r.rules, {17, 16, 94, 18, 16, 2})) << joined(r.log);
}

TEST(ParseDriver, ErrorsCloserThanThreeTokensAreReportedOnce) {
    // $x = ; = ; $y;   the second error comes one token after the first
    Parse close = parse({TK_SCALAR, '=', ';', '=', ';', TK_SCALAR, ';'});
    EXPECT_EQ(close.result, 0);
    EXPECT_EQ(close.errors.size(), 1u);
    EXPECT_TRUE(in_order(close.rules, {17, 16, 17, 16, 94, 18, 16, 2})) << joined(close.log);

    // $x = ; $y ; = ;   three tokens shifted in between: reported again
    Parse apart = parse({TK_SCALAR, '=', ';', TK_SCALAR, ';', '=', ';'});
    EXPECT_EQ(apart.result, 0);
    EXPECT_EQ(apart.errors.size(), 2u);
}

TEST(ParseDriver, EndOfInputDuringRecoveryAbandons) {
    // $x =   and the file ends: the error state then needs a ';'
    Parse r = parse({TK_SCALAR, '='});
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.errors, std::vector<std::string>{"parse error"});
    EXPECT_EQ(parse_lookahead, 0);
}

TEST(ParseDriver, UnknownTokensAreTheIllegalSymbol) {
    // 1 follows a scanner error; '*', 400 and 65536 + ';' stand for no terminal.
    for (int bad : {1, int('*'), 256, 257, 330, 400, 65536 + ';'}) {
        Parse r = parse({bad, ';', TK_SCALAR, ';'});
        EXPECT_EQ(r.result, 0) << bad;
        EXPECT_EQ(r.errors, std::vector<std::string>{"parse error"}) << bad;
        EXPECT_TRUE(in_order(r.rules, {17, 16, 94, 18, 16})) << bad << ": " << joined(r.log);
    }
    // A negative number is end of input.
    Parse end = parse({TK_SCALAR, ';', -5, TK_SCALAR});
    EXPECT_EQ(end.result, 0);
    EXPECT_TRUE(end.errors.empty());
}

std::vector<int> nested_parens(int depth) {
    std::vector<int> t(depth, '(');
    t.push_back(TK_TERM);
    t.insert(t.end(), depth, ')');
    t.push_back(';');
    return t;
}

TEST(ParseDriver, StacksGrowOnceThenOverflow) {
    Parse deep = parse(nested_parens(250));   // past 200: the stacks move once
    EXPECT_EQ(deep.result, 0);
    EXPECT_TRUE(deep.errors.empty());

    Parse too_deep = parse(nested_parens(300));
    EXPECT_EQ(too_deep.result, 2);
    EXPECT_EQ(too_deep.errors, std::vector<std::string>{"parser stack overflow"});
}

}  // namespace

// The same driver fed by the tokenizer, with the grammar's own actions: the
// forced reductions must set the tokenizer's expectation before it scans
// the next token.
#include "tests/unit/lex_harness.h"
#include "tests/unit/tree_dump.h"
#include "values/hash.h"

namespace {

struct Compiled {
    int16_t result;
    std::vector<int> rules;
    std::string messages;       // what the compile-error reporter printed
    std::vector<std::string> expressions;   // of expression statements
    std::vector<uint16_t> expression_flags;
};
Compiled *compiling;

void logged_grammar_action(int rule, PARSE_VALUE *rhs, PARSE_VALUE *value) {
    compiling->rules.push_back(rule);
    if (rule == 18) {
        compiling->expressions.push_back(dump(rhs[1].expr));
        compiling->expression_flags.push_back(rhs[1].expr->flags);
    }
    parse_run_action(rule, rhs, value);
    if (rule == 37) compiling->expressions.push_back(dump(value->expr));
}

Compiled compile(const std::string &text, bool warnings = false) {
    lex_test_reset();
    lex_opt_w = warnings;
    lex_expect = EXPECT_TERM;   // the tokenizer's initial state
    lex_test_start_stream(text);
    Compiled c;
    compiling = &c;
    parse_hooks = parse_default_hooks;
    parse_hooks.action = logged_grammar_action;
    testing::internal::CaptureStderr();
    c.result = parse_script();
    c.messages = testing::internal::GetCapturedStderr();
    parse_hooks = parse_default_hooks;
    lex_opt_w = false;
    lex_test_end_stream();
    return c;
}

std::string joined_expressions(const Compiled &c) {
    std::string s;
    for (auto &e : c.expressions) s += (s.empty() ? "" : " ; ") + e;
    return s;
}

// The main program's statements: type, line, label, condition and
// package.
std::string main_statements() {
    std::string s;
    for (CMD *c = cmd_main_root; c; c = c->next) {
        if (!s.empty()) s += " ; ";
        s += std::to_string(c->type) + ":" + std::to_string(c->line) + ":" + (c->label ? c->label : "-") + ":" +
             dump(c->cond) + ":" + (c->package && c->package->pkg_name ? c->package->pkg_name : "?");
    }
    return s;
}

int count(const std::vector<int> &rules, int rule) {
    int n = 0;
    for (int r : rules) n += r == rule;
    return n;
}

TEST(ParseScript, EmptyScript) {
    Compiled c = compile("");
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.messages, "");
    EXPECT_EQ(count(c.rules, 18), 0);   // no expression statement
    EXPECT_EQ(c.rules.back(), 2);
}

TEST(ParseScript, LabelsAtStatementStart) {
    // Only statement-start expectation makes FOO: a label. program_start
    // sets it for the first; the end of each statement or declaration,
    // reduced before the next word is read, for the others.
    Compiled c = compile("FOO: $x;\nBAR: { 1; }\nBAZ: $y;\n{ package P; QUX: $w; }\n");
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.messages, "");
    EXPECT_EQ(count(c.rules, 40), 4);
    EXPECT_EQ(count(c.rules, 8), 2);
}

TEST(ParseScript, OperatorAfterAHashSubscript) {
    // After the } of a subscript / divides, even when the subscript's last
    // token (a file test) left a term expected; read as a term it would
    // start a pattern.
    Compiled c = compile("$h{-e} / 2;\n$x = @h{'a', -e} / 3;\n");
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.messages, "");
    EXPECT_EQ(count(c.rules, 99), 1);
    EXPECT_EQ(count(c.rules, 103), 1);
    EXPECT_EQ(count(c.rules, 62), 2);
}

TEST(ParseScript, ASyntaxErrorIsReportedAndSkipped) {
    Compiled c = compile("$x = ;\n$y = 1;\n");
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(parse_error_count, 1);
    EXPECT_EQ(c.messages.rfind("parse error in file t.vk at line 1", 0), 0u) << c.messages;
    EXPECT_EQ(count(c.rules, 17), 1);
    EXPECT_EQ(count(c.rules, 52), 1);   // the next statement is compiled
}

TEST(ParseScript, ExpressionTrees) {
    const struct {
        const char *script;
        const char *trees;
    } cases[] = {
        {"print $fh @list;", "PRINT(STAB fh, ARRAY(STAB list~)@)"},
        {"print $x++;", "PRINT(WORD , ITEM(LVAL x)@)"},
        {"$x = -t; $x = -e; $x = -f FH; $x = -f $y;",
         "ASSIGN(LVAL x, FTTTY(STAB STDIN~)) ; ASSIGN(LVAL x, FTIS(STAB _)) ; "
         "ASSIGN(LVAL x, FTFILE(STAB FH~)) ; ASSIGN(LVAL x, FTFILE(STAB y))"},
        {"shift; sub f { shift; }", "SHIFT(STAB ARGV~) ; SHIFT(STAB _~)"},
        {"split; split(/,/, $s, 3);", "SPLIT(STAB _, SPAT~, -) ; SPLIT(STAB s, SPAT~, \"3\")"},
        {"open FOO;", "OPEN(WORD FOO, STAB FOO)"},
        {"@a = (1,2) x 2; $s = $t x 2;",
         "ASSIGN(L:LARRAY(STAB a~)@, REPEAT(LIST(\"1\"@, \"2\"@)@, \"2\")@) ; ASSIGN(LVAL s, REPEAT(STAB t, \"2\"))"},
        {"local($a);", "ASSIGN(L:LIST(LVAL a@)@)"},
        {"&f(1); &$x;", "SUBR(WORD f~, \"1\"@) ; SUBR(STAB x~, -@)"},
        {"$x .= 'a'; $y **= 2;", "CONCAT(LVAL x, \"a\") ; POW(LVAL y, \"2\")"},
        {"$x = $a[1] + $#a;", "ASSIGN(LVAL x, ADD(ARYSTAB a[1], ARYLEN a))"},
        {"while () { 1; } for (;;) { 2; }", "ITEM(\"1\") ; ITEM(\"1\") ; ITEM(\"1\") ; ITEM(\"2\")"},
    };
    for (const auto &c : cases) {
        Compiled r = compile(c.script);
        EXPECT_EQ(r.result, 0) << c.script;
        EXPECT_EQ(r.messages, "") << c.script;
        EXPECT_EQ(joined_expressions(r), c.trees) << c.script;
    }
}

TEST(ParseScript, HeaderFlags) {
    Compiled r = compile("do g(); &g(); $a .. $b; $a ... $b;");
    ASSERT_EQ(r.expression_flags.size(), 4u);
    EXPECT_TRUE(r.expression_flags[0] & EF_DO_CALL);
    EXPECT_FALSE(r.expression_flags[1] & EF_DO_CALL);
    EXPECT_TRUE(r.expression_flags[2] & EF_TWO_DOTS);
    EXPECT_FALSE(r.expression_flags[3] & EF_TWO_DOTS);
}

TEST(ParseScript, StatementChains) {
    const struct {
        const char *script;
        const char *statements;
    } cases[] = {
        // An array is the loop's list itself.
        {"\nfor (@b) { 2; }\n", "3:2:-:ARRAY(STAB b~):main"},
        {"FOO: ;\n;\n$x;\n", "5:1:FOO:NULL:main ; 5:3:-:NULL:main"},
        // A package declaration lasts to the end of its block.
        {"package P; $x = 1; { package Q; $y; } $z;\n",
         "5:1:-:ASSIGN(LVAL x, \"1\"):P ; 4:1:-:NULL:P ; 5:1:-:NULL:P"},
    };
    for (const auto &c : cases) {
        Compiled r = compile(c.script);
        EXPECT_EQ(r.result, 0) << c.script;
        EXPECT_EQ(r.messages, "") << c.script;
        EXPECT_EQ(main_statements(), c.statements) << c.script;
    }
    sym_current_package = sym_main_package;
}

TEST(ParseScript, FormatsOfStdoutAndStderr) {
    STAB_SLOTS *out = stab_slots(sym_lookup("STDOUT", 1));
    STAB_SLOTS *other = stab_slots(sym_lookup("Stdout", 1));
    out->format = other->format = nullptr;
    Compiled lower = compile("format stdout =\nx\n.\n");
    EXPECT_EQ(lower.result, 0);
    EXPECT_NE(out->format, nullptr);
    out->format = nullptr;
    Compiled mixed = compile("format Stdout =\nx\n.\n");
    EXPECT_EQ(mixed.result, 0);
    EXPECT_EQ(out->format, nullptr);
    EXPECT_NE(other->format, nullptr);
}

TEST(ParseScript, BarewordWarning) {
    const struct {
        const char *script;
        const char *messages;
    } cases[] = {
        {"$x = foo;\n", "\"foo\" may clash with future reserved word at t.vk line 1.\n"},
        {"$x = Foo;\n", ""},
        {"print foo;\n", ""},   // a handle
    };
    for (const auto &c : cases) {
        Compiled r = compile(c.script, true);
        EXPECT_EQ(r.result, 0) << c.script;
        EXPECT_EQ(r.messages, c.messages) << c.script;
    }
}

}  // namespace
