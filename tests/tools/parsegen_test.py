"""Tests of the LALR(1) table generator: small grammars whose tables and
parses are checked, conflict resolution, and the real grammar's shape."""

import os
import tempfile
import unittest

import parsegen
from parsegen import ACCEPT, END, ERROR, GrammarError, build, read_grammar


def tables(text):
    g = read_grammar(text)
    return g, build(g)


def header_of(text):
    g, t = tables(text)
    return parsegen.emit_header(g, t, 'g.y')


def parse(g, t, words):
    """Runs the tables as the driver does (forced reductions without a token)
    over terminal names; returns the rules reduced, or raises SyntaxError."""
    syms = [g.index[w] for w in words] + [END]
    stack = [0]
    reduced = []
    pos = 0
    while True:
        s = stack[-1]
        act = -t.default[s] if t.default[s] else t.action[s].get(syms[pos], 0)
        if act == ACCEPT:
            return reduced
        if act > 0:
            stack.append(act)
            pos += 1
        elif act < 0:
            r = g.rules[-act]
            reduced.append(r.number)
            del stack[len(stack) - len(r.rhs):]
            stack.append(t.shift[stack[-1]][r.lhs])
        else:
            raise SyntaxError('at %d' % pos)


def tree(g, t, text):
    """The parse of an expression text (numbers and operator characters,
    blank-separated) as a bracketed text: a reduction of a rule of length > 1
    groups its right side."""
    words = text.split()
    names = ['NUM' if w.isdigit() else "'%s'" % w for w in words]
    syms = [g.index[n] for n in names] + [END]
    values = []
    stack = [0]
    pos = 0
    while True:
        s = stack[-1]
        act = -t.default[s] if t.default[s] else t.action[s].get(syms[pos], 0)
        if act == ACCEPT:
            return values[0]
        if act > 0:
            stack.append(act)
            values.append(words[pos])
            pos += 1
        elif act < 0:
            n = len(g.rules[-act].rhs)
            args = values[len(values) - n:]
            del values[len(values) - n:]
            del stack[len(stack) - n:]
            values.append(args[0] if n == 1 else '(' + ' '.join(args) + ')')
            stack.append(t.shift[stack[-1]][g.rules[-act].lhs])
        else:
            raise SyntaxError('at %d' % pos)


EXPR = """
%token NUM 258
%token UMINUS 259
%char '+' '-' '*' '^' '(' ')' '<'
%nonassoc '<'
%left '+' '-'
%left '*'
%right UMINUS
%right '^'
%nonterminal e
%start e
%%
1 e : e '+' e
2 e : e '-' e
3 e : e '*' e
4 e : e '^' e
5 e : e '<' e
6 e : '-' e %prec UMINUS
7 e : '(' e ')'
8 e : NUM
"""


class ExpressionGrammar(unittest.TestCase):
    def setUp(self):
        self.g, self.t = tables(EXPR)

    def test_tables(self):
        g, t = self.g, self.t
        # The start, e, '-', '(', NUM, the five operators, '-' e, '(' e, ')'
        # and the five e op e states.
        self.assertEqual(len(t.states), 18)
        self.assertEqual((t.sr_conflicts, t.rr_conflicts), ([], []))
        self.assertEqual(parsegen.check_expected(g, t), [])
        num = t.shift[0][g.index['NUM']]
        self.assertEqual(t.default[num], 8)          # consistent: forced
        self.assertEqual(t.action[t.shift[0][g.index['e']]][END], ACCEPT)
        # After e + e: * and ^ shift, + - < ) and end reduce, NUM is an error.
        plus = t.shift[t.shift[t.shift[0][g.index['e']]][g.index["'+'"]]][g.index['e']]
        row = t.action[plus]
        for op in ("'*'", "'^'"):
            self.assertGreater(row[g.index[op]], 0, op)
        for op in ("'+'", "'-'", "'<'", "')'"):
            self.assertEqual(row[g.index[op]], -1, op)
        self.assertEqual(row[END], -1)
        self.assertNotIn(g.index['NUM'], row)
        self.assertEqual(t.default[plus], 0)

    def test_precedence_and_associativity(self):
        for words, want in [
            ('1 + 2 * 3', '(1 + (2 * 3))'),
            ('1 * 2 + 3', '((1 * 2) + 3)'),
            ('1 - 2 - 3', '((1 - 2) - 3)'),
            ('1 ^ 2 ^ 3', '(1 ^ (2 ^ 3))'),
            ('- 1 * 2', '((- 1) * 2)'),             # %prec UMINUS
            ('- 1 ^ 2', '(- (1 ^ 2))'),             # ^ is above UMINUS
            ('( 1 + 2 ) * 3', '((( (1 + 2) )) * 3)'),
            ('1 + 2 < 3', '((1 + 2) < 3)'),
        ]:
            self.assertEqual(tree(self.g, self.t, words), want, words)

    def test_nonassoc_chain_is_an_error_and_its_state_not_forced(self):
        # After e < e the only shift is the one the operator removes; the
        # state must still read a token, or 1 < 2 < 3 would pass.
        g, t = tables("""
%token NUM 258
%char '<'
%nonassoc '<'
%nonterminal e
%start e
%%
1 e : e '<' e
2 e : NUM
""")
        self.assertEqual(tree(g, t, '1 < 2'), '(1 < 2)')
        with self.assertRaises(SyntaxError):
            tree(g, t, '1 < 2 < 3')
        e, lt = g.index['e'], g.index["'<'"]
        state = t.shift[t.shift[t.shift[0][e]][lt]][e]
        self.assertEqual(t.action[state][lt], 0)    # an explicit error entry
        self.assertEqual(t.action[state][END], -1)
        self.assertEqual(t.default[state], 0)       # so no forced reduction

    def test_prec_changes_the_rule(self):
        # Without %prec the rule takes '-''s precedence, below '*'.
        g, t = tables(EXPR.replace("%prec UMINUS", ""))
        self.assertEqual(tree(g, t, '- 1 * 2'), '(- (1 * 2))')


DANGLING = """
%token IF 258
%token ELSE 259
%token X 260
%nonterminal s
%start s
%expect 1
%%
1 s : IF s
2 s : IF s ELSE s
3 s : X
"""

REDUCE_REDUCE = """
%token A 258
%token B 259
%nonterminal s x y
%start s
%expect-rr 1
%%
1 s : x B
2 s : y B
3 s : A
4 y : A
5 x : A
"""


class Conflicts(unittest.TestCase):
    def test_shift_reduce_is_counted_and_shifts(self):
        g, t = tables(DANGLING)
        self.assertEqual(len(t.sr_conflicts), 1)
        state, term, rule = t.sr_conflicts[0]
        self.assertEqual((g.names[term], rule), ('ELSE', 1))
        self.assertGreater(t.action[state][term], 0)
        # The else goes with the nearer if.
        self.assertEqual(parse(g, t, ['IF', 'IF', 'X', 'ELSE', 'X']), [3, 3, 2, 1])
        self.assertEqual(parsegen.check_expected(g, t), [])

    def test_reduce_reduce_is_counted_and_the_earlier_rule_wins(self):
        g, t = tables(REDUCE_REDUCE)
        self.assertEqual(len(t.rr_conflicts), 1)
        state, term, kept, dropped = t.rr_conflicts[0]
        self.assertEqual((g.names[term], kept, dropped), ('B', 4, 5))
        self.assertEqual(t.action[state][term], -4)
        self.assertEqual(parse(g, t, ['A', 'B']), [4, 2])
        # The other look-ahead of that state is no conflict.
        self.assertEqual(parse(g, t, ['A']), [3])
        self.assertEqual(parsegen.check_expected(g, t), [])

    def test_lookaheads_are_lalr_not_follow_sets(self):
        # With FOLLOW sets, R : L . would reduce on '=' too and clash with
        # the shift of S : L . '=' R; the propagated look-aheads keep them
        # apart.
        g, t = tables("""
%token ID 258
%char '=' '*'
%nonterminal s l r
%start s
%%
1 s : l '=' r
2 s : r
3 l : '*' r
4 l : ID
5 r : l
""")
        self.assertEqual((t.sr_conflicts, t.rr_conflicts), ([], []))
        self.assertEqual(parse(g, t, ['ID', "'='", "'*'", 'ID']), [4, 4, 5, 3, 5, 1])
        self.assertEqual(parse(g, t, ["'*'", 'ID']), [4, 5, 3, 5, 2])

    def test_a_changed_count_fails_generation(self):
        with tempfile.TemporaryDirectory() as d:
            cases = [
                (DANGLING, 0),
                (DANGLING.replace('%expect 1', '%expect 2'), 1),
                (DANGLING.replace('%expect 1', ''), 1),
                (REDUCE_REDUCE.replace('%expect-rr 1', '%expect-rr 0'), 1),
            ]
            for i, (text, status) in enumerate(cases):
                src = os.path.join(d, 'g%d.y' % i)
                out = os.path.join(d, 'g%d.h' % i)
                with open(src, 'w') as f:
                    f.write(text)
                with _quiet():
                    self.assertEqual(parsegen.main(['parsegen', src, out]), status, i)
                self.assertEqual(os.path.exists(out), status == 0, i)


class _quiet:
    """Silences the generator's complaints on standard error."""
    def __enter__(self):
        import sys
        self.saved = sys.stderr
        sys.stderr = open(os.devnull, 'w')

    def __exit__(self, *exc):
        import sys
        sys.stderr.close()
        sys.stderr = self.saved


class Reading(unittest.TestCase):
    def test_start_symbol_need_not_be_the_first_rule(self):
        text = """
%token X 258
%nonterminal prog begin items
%start prog
%%
1 begin :
2 prog : begin items
3 items :
4 items : items X
"""
        g, t = tables(text)
        self.assertEqual(g.names[g.rules[0].rhs[0]], 'prog')
        self.assertEqual(parse(g, t, ['X', 'X']), [1, 3, 4, 4, 2])
        self.assertEqual(parse(g, t, []), [1, 3, 2])

    def test_bad_grammars_are_refused(self):
        base = "%token X 258\n%nonterminal s\n%start s\n%%\n"
        for what, text in [
            ('rule number out of order', base + '2 s : X\n'),
            ('undeclared symbol', base + '1 s : Y\n'),
            ('terminal on the left', base + '1 X : s\n'),
            ('nonterminal without rules', base.replace('s\n%start', 's t\n%start') + '1 s : X\n'),
            ('no %start', base.replace('%start s\n', '') + '1 s : X\n'),
            ('token number taken twice', base.replace('258', '258\n%token Y 258') + '1 s : X\n'),
            ('$n beyond the rule', base + '1 s : X { $$ = $2; }\n'),
            ('no rules section', '%token X 258\n'),
        ]:
            with self.assertRaises(GrammarError, msg=what):
                header_of(text)

    def test_actions_are_emitted_with_their_values(self):
        text = ("%token X 258\n%nonterminal s\n%start s\n%%\n"
                "1 s : X X { $$.ival = $1.ival + $2.ival; /* } */ }\n")
        header = header_of(text)
        self.assertIn('case 1: {', header)
        self.assertIn('val.ival = v[1].ival + v[2].ival; /* } */', header)

    def test_named_tokens_are_asserted_against_the_includers_names(self):
        header = header_of("%token X 258\n%token Y 300\n%char '+'\n%nonterminal s\n"
                           "%start s\n%%\n1 s : X '+' Y\n")
        self.assertIn('static_assert(X == 258, "X is 258 in g.y");', header)
        self.assertIn('static_assert(Y == 300, "Y is 300 in g.y");', header)
        self.assertEqual(header.count('static_assert'), 2)  # not the character


class ScriptGrammar(unittest.TestCase):
    """The shape of the real grammar: what the driver and its tests rely on."""

    @classmethod
    def setUpClass(cls):
        path = os.environ.get('VOSK_GRAMMAR') or os.path.join(
            os.path.dirname(__file__), '..', '..', 'compiler', 'parse', 'grammar.y')
        with open(path) as f:
            cls.g = read_grammar(f.read())
        cls.t = build(cls.g)

    def test_sizes_and_pinned_conflicts(self):
        g, t = self.g, self.t
        self.assertEqual(g.nterminals, 93)
        self.assertEqual(g.nsymbols - g.nterminals, 30)     # with $accept
        self.assertEqual(len(g.rules), 187)                 # with rule 0
        self.assertEqual(g.names[g.rules[1].lhs], 'program_start')
        self.assertEqual(g.names[g.rules[0].rhs[0]], 'program')
        self.assertEqual(parsegen.check_expected(g, t), [])

    def test_conflicts_are_only_the_known_situations(self):
        g, t = self.g, self.t
        sr_rules = {r for _, _, r in t.sr_conflicts}
        self.assertEqual(sr_rules, {50, 77, 172, 173, 174, 175, 176, 177})
        rr = {(k, d) for _, _, k, d in t.rr_conflicts}
        self.assertEqual(rr, {(86, 186), (174, 186), (178, 186)})
        by_rule = {}
        for _, a, r in t.sr_conflicts:
            by_rule.setdefault(r, set()).add(g.names[a])
        self.assertEqual(by_rule[77], {'TK_INCREMENT', 'TK_DECREMENT'})
        self.assertEqual(by_rule[172], {'TK_INCREMENT', 'TK_DECREMENT'})
        for r in (173, 175, 176, 177):
            self.assertEqual(by_rule[r], {"','"})
        handle = {g.names[a] for _, a, k, _ in t.rr_conflicts if k == 178}
        self.assertEqual(handle, {"')'", "','"})

    def test_expectation_changing_rules_are_forced(self):
        forced = set(self.t.default)
        for rule in (1, 8, 9, 15, 16, 47, 99, 103, 104, 105):
            self.assertIn(rule, forced, rule)

    def test_error_is_accepted_where_a_simple_statement_begins(self):
        g, t = self.g, self.t
        # States that shift the error token: statement start after a label,
        # and the first and third parts of for (;;).
        shifting = [s for s in range(len(t.states)) if t.action[s].get(ERROR, 0) > 0]
        self.assertEqual(len(shifting), 3)
        for s in shifting:
            (target,) = {t.action[s][ERROR]}
            self.assertEqual(t.default[target], 17)


if __name__ == '__main__':
    unittest.main()
