#!/usr/bin/env python3
"""LALR(1) table generator for the script compiler's grammar.

Reads a grammar file (format described at the top of compiler/parse/grammar.y),
builds the LR(0) automaton, computes LALR(1) look-aheads by spontaneous
generation and propagation, resolves conflicts as yacc does (precedence and
associativity first; then shift over reduce and the earlier rule over a later
one, each counted as a conflict), and writes a C++ header of dense tables.
The header also asserts at compile time that each named token has the number
the grammar gives it, so the tokenizer's list cannot drift from the grammar's.

Invariants of the tables:
- A state gets a default reduction only when it is consistent: no shift, no
  error entry left by a non-associative operator, and a single rule to
  reduce. The driver makes that reduction without reading a token; every
  other state reduces only on its look-aheads, so an error is found before
  any reduction it would otherwise cause.
- The counts of unresolved shift/reduce and reduce/reduce conflicts must match
  the grammar's %expect and %expect-rr, else generation fails.

Usage: parsegen.py GRAMMAR OUTPUT.h [--report FILE]
"""

import re
import sys

END, ERROR, ILLEGAL = 0, 1, 2          # implicit terminals
ACCEPT = 32767                          # action: accept
MAX_TOKEN = 329                         # highest token number translated


class GrammarError(Exception):
    pass


class Rule:
    def __init__(self, number, lhs, rhs, prec, action, line):
        self.number = number
        self.lhs = lhs
        self.rhs = rhs          # tuple of symbol indexes
        self.prec = prec        # symbol index or None
        self.action = action    # C++ text or None
        self.line = line


class Grammar:
    """Symbols are indexes: terminals first (0 end, 1 error, 2 illegal), then
    the nonterminals, the first of them the augmented start $accept."""

    def __init__(self):
        self.names = ['$end', 'error', '$illegal']
        self.token_number = {END: 0}    # terminal -> token number
        self.nterminals = 3
        self.index = {n: i for i, n in enumerate(self.names)}
        self.level = {}                 # terminal -> precedence level
        self.assoc = {}                 # terminal -> 'left'/'right'/'nonassoc'
        self.start = None
        self.expect = None
        self.expect_rr = None
        self.rules = []

    def is_terminal(self, s):
        return s < self.nterminals

    @property
    def nsymbols(self):
        return len(self.names)


# --- reading the grammar file ----------------------------------------------

_TOKEN_RE = re.compile(r"""
    (?P<ws>\s+)
  | (?P<comment>\#[^\n]*)
  | (?P<char>'(?:\\.|[^'\\])')
  | (?P<number>\d+)
  | (?P<name>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<directive>%[a-z-]+)
  | (?P<colon>:)
  | (?P<code>\{)
""", re.VERBOSE)


def _scan_code(text, pos, line):
    """Returns (code, end) for the brace block starting at text[pos] == '{'.
    Braces inside C++ literals and comments do not count."""
    depth = 0
    i = pos
    n = len(text)
    while i < n:
        c = text[i]
        if c in '"\'':
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            i = j + 1
            continue
        if text.startswith('//', i):
            i = text.find('\n', i)
            if i < 0:
                i = n
            continue
        if text.startswith('/*', i):
            i = text.find('*/', i + 2)
            if i < 0:
                break
            i += 2
            continue
        if c == '{':
            depth += 1
        elif c == '}':
            depth -= 1
            if depth == 0:
                return text[pos + 1:i].strip(), i + 1
        i += 1
    raise GrammarError('line %d: unterminated action' % line)


def _tokens(text, line_offset=0):
    pos = 0
    line = 1 + line_offset
    while pos < len(text):
        m = _TOKEN_RE.match(text, pos)
        if not m:
            raise GrammarError('line %d: unexpected %r' % (line, text[pos]))
        kind = m.lastgroup
        if kind == 'code':
            code, end = _scan_code(text, pos, line)
            yield ('code', code, line)
            line += text.count('\n', pos, end)
            pos = end
            continue
        value = m.group()
        if kind not in ('ws', 'comment'):
            yield (kind, value, line)
        line += value.count('\n')
        pos = m.end()


def read_grammar(text):
    g = Grammar()
    head, sep, body = text.partition('\n%%')
    if not sep:
        raise GrammarError('no %% line before the rules')
    nonterminals = []

    def define_terminal(name, number, line):
        if name in g.index:
            raise GrammarError('line %d: %s declared twice' % (line, name))
        if not 0 < number <= MAX_TOKEN or number in g.token_number.values():
            raise GrammarError('line %d: bad token number %d' % (line, number))
        g.index[name] = len(g.names)
        g.names.append(name)
        g.token_number[g.index[name]] = number

    # Declarations are line-oriented.
    level = 0
    for lineno, raw in enumerate(head.split('\n'), 1):
        toks = list(_tokens(raw, lineno - 1))
        if not toks:
            continue
        kind, word, line = toks[0]
        args = toks[1:]
        if kind != 'directive':
            raise GrammarError('line %d: declaration expected' % line)
        if word == '%token':
            if len(args) % 2 or not args:
                raise GrammarError('line %d: %%token NAME NUMBER ...' % line)
            for (k1, name, _), (k2, num, _) in zip(args[::2], args[1::2]):
                if k1 != 'name' or k2 != 'number':
                    raise GrammarError('line %d: %%token NAME NUMBER' % line)
                define_terminal(name, int(num), line)
        elif word == '%char':
            for k, ch, _ in args:
                if k != 'char':
                    raise GrammarError('line %d: quoted character expected' % line)
                define_terminal(ch, ord(_unquote(ch)), line)
        elif word in ('%left', '%right', '%nonassoc'):
            level += 1
            for k, name, _ in args:
                s = g.index.get(name)
                if s is None or not s < len(g.names) or s in g.level:
                    raise GrammarError('line %d: %s is no terminal, or has a '
                                       'precedence already' % (line, name))
                g.level[s] = level
                g.assoc[s] = word[1:]
        elif word == '%nonterminal':
            nonterminals += [(name, line) for k, name, _ in args]
        elif word == '%start':
            g.start = args[0][1]
        elif word in ('%expect', '%expect-rr'):
            if len(args) != 1 or args[0][0] != 'number':
                raise GrammarError('line %d: %s NUMBER' % (line, word))
            setattr(g, 'expect' if word == '%expect' else 'expect_rr',
                    int(args[0][1]))
        else:
            raise GrammarError('line %d: unknown %s' % (line, word))

    g.nterminals = len(g.names)
    g.index['$accept'] = len(g.names)
    g.names.append('$accept')
    for name, line in nonterminals:
        if name in g.index:
            raise GrammarError('line %d: %s declared twice' % (line, name))
        g.index[name] = len(g.names)
        g.names.append(name)
    if g.start is None:
        raise GrammarError('no %start')
    if g.start not in g.index or g.is_terminal(g.index[g.start]):
        raise GrammarError('%%start %s is no nonterminal' % g.start)

    # Rule 0 is the augmented start rule.
    g.rules.append(Rule(0, g.index['$accept'], (g.index[g.start], END),
                        None, None, 0))
    toks = list(_tokens(body, head.count('\n') + 1))
    i = 0
    while i < len(toks):
        kind, num, line = toks[i]
        if kind != 'number' or i + 2 >= len(toks) or toks[i + 1][0] != 'name' \
                or toks[i + 2][0] != 'colon':
            raise GrammarError('line %d: rule "N lhs :" expected' % line)
        if int(num) != len(g.rules):
            raise GrammarError('line %d: rule %s out of order, %d expected'
                               % (line, num, len(g.rules)))
        lhs = g.index.get(toks[i + 1][1])
        if lhs is None or g.is_terminal(lhs) or lhs == g.index['$accept']:
            raise GrammarError('line %d: %s is no declared nonterminal'
                               % (line, toks[i + 1][1]))
        i += 3
        rhs, prec, action = [], None, None
        while i < len(toks) and toks[i][0] != 'number':
            kind, word, wline = toks[i]
            if action is not None:
                raise GrammarError('line %d: nothing may follow an action' % wline)
            if kind in ('name', 'char'):
                s = g.index.get(word)
                if s is None or word == '$accept':
                    raise GrammarError('line %d: undeclared %s' % (wline, word))
                rhs.append(s)
            elif kind == 'directive' and word == '%prec':
                i += 1
                if i >= len(toks) or toks[i][1] not in g.index \
                        or g.index[toks[i][1]] not in g.level:
                    raise GrammarError('line %d: %%prec needs a terminal with '
                                       'a precedence' % wline)
                prec = g.index[toks[i][1]]
            elif kind == 'code':
                action = word
            else:
                raise GrammarError('line %d: unexpected %s' % (wline, word))
            i += 1
        if prec is None:
            # yacc's rule: the precedence of the last terminal.
            for s in reversed(rhs):
                if g.is_terminal(s):
                    prec = s
                    break
        g.rules.append(Rule(len(g.rules), lhs, tuple(rhs), prec, action, line))

    defined = {r.lhs for r in g.rules}
    for s in range(g.nterminals, g.nsymbols):
        if s not in defined:
            raise GrammarError('nonterminal %s has no rule' % g.names[s])
    return g


def _unquote(ch):
    inner = ch[1:-1]
    if inner.startswith('\\'):
        return {'n': '\n', 't': '\t', '\\': '\\', "'": "'"}[inner[1]]
    return inner


# --- the automaton ----------------------------------------------------------

class Tables:
    def __init__(self):
        self.states = []        # kernels: tuples of items (rule, dot)
        self.shift = []         # per state: symbol -> state
        self.action = []        # per state: terminal -> action (0 error)
        self.default = []       # per state: rule or 0
        self.sr_conflicts = []  # (state, terminal, rule)
        self.rr_conflicts = []  # (state, terminal, kept rule, dropped rule)
        self.lookaheads = {}    # (state, item) -> set of terminals


def _nullable_and_first(g):
    nullable = set()
    first = {s: set() for s in range(g.nterminals, g.nsymbols)}
    changed = True
    while changed:
        changed = False
        for r in g.rules:
            if r.lhs not in nullable and all(s in nullable for s in r.rhs):
                nullable.add(r.lhs)
                changed = True
            f = first[r.lhs]
            before = len(f)
            for s in r.rhs:
                if g.is_terminal(s):
                    f.add(s)
                    break
                f |= first[s]
                if s not in nullable:
                    break
            if len(f) != before:
                changed = True
    return nullable, first


def build(g):
    t = Tables()
    by_lhs = {}
    for r in g.rules:
        by_lhs.setdefault(r.lhs, []).append(r.number)
    nullable, first = _nullable_and_first(g)

    def after_dot(item):
        r, d = item
        rhs = g.rules[r].rhs
        return rhs[d] if d < len(rhs) else None

    def closure0(kernel):
        items = list(kernel)
        seen = set(items)
        for it in items:
            x = after_dot(it)
            if x is not None and not g.is_terminal(x):
                for r in by_lhs[x]:
                    if (r, 0) not in seen:
                        seen.add((r, 0))
                        items.append((r, 0))
        return items

    # LR(0) states, numbered in order of discovery.
    index = {}
    closures = []

    def state_of(kernel):
        kernel = tuple(sorted(kernel))
        if kernel not in index:
            index[kernel] = len(t.states)
            t.states.append(kernel)
            t.shift.append({})
            closures.append(None)
        return index[kernel]

    state_of([(0, 0)])
    n = 0
    while n < len(t.states):
        items = closure0(t.states[n])
        closures[n] = items
        targets = {}
        for it in items:
            x = after_dot(it)
            if x is not None and x != END:
                targets.setdefault(x, []).append((it[0], it[1] + 1))
        for x, kernel in targets.items():
            t.shift[n][x] = state_of(kernel)
        n += 1

    # LALR(1) look-aheads of the kernel items.
    seq_first = {}

    def first_after(r, d):
        """FIRST of rhs[d:] and whether it is nullable."""
        key = (r, d)
        if key not in seq_first:
            f = set()
            rhs = g.rules[r].rhs
            for s in rhs[d:]:
                if g.is_terminal(s):
                    f.add(s)
                    break
                f |= first[s]
                if s not in nullable:
                    break
            else:
                seq_first[key] = (frozenset(f), True)
                return seq_first[key]
            seq_first[key] = (frozenset(f), False)
        return seq_first[key]

    def closure1(seeds):
        """LR(1) closure; seeds maps items to look-ahead sets; -1 stands for
        the propagation marker."""
        las = {it: set(s) for it, s in seeds.items()}
        work = list(las)
        while work:
            it = work.pop()
            x = after_dot(it)
            if x is None or g.is_terminal(x):
                continue
            f, null = first_after(it[0], it[1] + 1)
            new = set(f)
            if null:
                new |= las[it]
            for r in by_lhs[x]:
                s = las.setdefault((r, 0), set())
                if not new <= s:
                    s |= new
                    work.append((r, 0))
        return las

    la = {(s, it): set() for s, k in enumerate(t.states) for it in k}
    propagate = {}
    for s, kernel in enumerate(t.states):
        for k in kernel:
            for it, las in closure1({k: {-1}}).items():
                x = after_dot(it)
                if x is None or x == END:
                    continue
                dest = (t.shift[s][x], (it[0], it[1] + 1))
                for a in las:
                    if a == -1:
                        propagate.setdefault((s, k), []).append(dest)
                    else:
                        la[dest].add(a)
    changed = True
    while changed:
        changed = False
        for src, dests in propagate.items():
            for d in dests:
                if not la[src] <= la[d]:
                    la[d] |= la[src]
                    changed = True

    # Actions, with conflict resolution.
    for s, kernel in enumerate(t.states):
        las = closure1({k: la[(s, k)] for k in kernel})
        reduces = {}                    # terminal -> rules, in rule order
        for it, look in las.items():
            if after_dot(it) is None and it[0] != 0:
                t.lookaheads[(s, it)] = look
                for a in look:
                    reduces.setdefault(a, []).append(it[0])
        act = {}
        for x, dest in t.shift[s].items():
            if g.is_terminal(x):
                act[x] = dest
        if (0, 1) in kernel:
            act[END] = ACCEPT
        error_entries = False
        for a in sorted(reduces):
            rules = sorted(reduces[a])
            r = rules[0]
            for dropped in rules[1:]:
                t.rr_conflicts.append((s, a, r, dropped))
            if a not in act:
                act[a] = -r
                continue
            prec = g.rules[r].prec
            if prec in g.level and a in g.level:
                if g.level[prec] > g.level[a] or \
                        (g.level[prec] == g.level[a] and g.assoc[a] == 'left'):
                    act[a] = -r
                elif g.level[prec] == g.level[a] and g.assoc[a] == 'nonassoc':
                    act[a] = 0          # an explicit error entry
                    error_entries = True
                # else: shift stays
            else:
                t.sr_conflicts.append((s, a, r))
        reduce_rules = {-v for v in act.values() if v < 0}
        shifts = any(v > 0 for v in act.values())
        if not shifts and not error_entries and len(reduce_rules) == 1:
            t.default.append(reduce_rules.pop())
        else:
            t.default.append(0)
        t.action.append(act)
    return t


# --- output -----------------------------------------------------------------

def state_text(g, t, s):
    def item_text(it):
        r = g.rules[it[0]]
        syms = [g.names[x] for x in r.rhs]
        syms.insert(it[1], '.')
        return '%s : %s' % (g.names[r.lhs], ' '.join(syms))
    lines = ['state %d' % s]
    for it in t.states[s]:
        lines.append('    (%d) %s' % (it[0], item_text(it)))
    return '\n'.join(lines)


def report(g, t):
    out = []
    for s in range(len(t.states)):
        out.append(state_text(g, t, s))
        if t.default[s]:
            out.append('    forced: reduce %d' % t.default[s])
        for a in sorted(t.action[s]):
            v = t.action[s][a]
            what = ('accept' if v == ACCEPT else 'shift %d' % v if v > 0
                    else 'reduce %d' % -v if v < 0 else 'error (nonassoc)')
            out.append('    %-20s %s' % (g.names[a], what))
        for x, d in sorted(t.shift[s].items()):
            if not g.is_terminal(x):
                out.append('    %-20s goto %d' % (g.names[x], d))
        out.append('')
    for s, a, r in t.sr_conflicts:
        out.append('shift/reduce: state %d on %s: shift over rule %d'
                   % (s, g.names[a], r))
    for s, a, r, d in t.rr_conflicts:
        out.append('reduce/reduce: state %d on %s: rule %d over rule %d'
                   % (s, g.names[a], r, d))
    return '\n'.join(out) + '\n'


def _c_string(s):
    return '"%s"' % s.replace('\\', '\\\\').replace('"', '\\"')


def _rows(rows, width=16):
    out = []
    for row in rows:
        cells = [str(v) for v in row]
        chunks = [', '.join(cells[i:i + width]) for i in range(0, len(cells), width)]
        out.append('    {' + ',\n     '.join(chunks) + '},')
    return '\n'.join(out)


def _flat(values, width=16):
    cells = [str(v) for v in values]
    return ',\n'.join('    ' + ', '.join(cells[i:i + width])
                      for i in range(0, len(cells), width))


def emit_header(g, t, grammar_name):
    nstates = len(t.states)
    nterm = g.nterminals
    nnon = g.nsymbols - nterm
    translate = [ILLEGAL] * (MAX_TOKEN + 1)
    for s, num in g.token_number.items():
        translate[num] = s
    action = [[t.action[s].get(a, 0) for a in range(nterm)] for s in range(nstates)]
    goto = [[t.shift[s].get(x, -1) for x in range(nterm, g.nsymbols)]
            for s in range(nstates)]
    out = []
    w = out.append
    w('// Generated from %s by tools/parsegen.py. Do not edit.' % grammar_name)
    w('#pragma once')
    w('#include <cstdint>')
    w('')
    w('inline constexpr int PARSE_NSTATES = %d;' % nstates)
    w('inline constexpr int PARSE_NTERMINALS = %d;' % nterm)
    w('inline constexpr int PARSE_NNONTERMINALS = %d;  // $accept included' % nnon)
    w('inline constexpr int PARSE_NRULES = %d;  // rule 0 is $accept' % len(g.rules))
    w('inline constexpr int PARSE_MAX_TOKEN = %d;' % MAX_TOKEN)
    w('inline constexpr int16_t PARSE_SYM_END = %d;' % END)
    w('inline constexpr int16_t PARSE_SYM_ERROR = %d;' % ERROR)
    w('inline constexpr int16_t PARSE_SYM_ILLEGAL = %d;' % ILLEGAL)
    w('// Action entries: 0 error, > 0 shift to that state, < 0 reduce by the')
    w('// negated rule, PARSE_ACCEPT accept.')
    w('inline constexpr int16_t PARSE_ACCEPT = %d;' % ACCEPT)
    w('inline constexpr int PARSE_SR_CONFLICTS = %d;' % len(t.sr_conflicts))
    w('inline constexpr int PARSE_RR_CONFLICTS = %d;' % len(t.rr_conflicts))
    w('')
    w('// Token number -> terminal.')
    w('inline constexpr int16_t parse_translate[PARSE_MAX_TOKEN + 1] = {')
    w(_flat(translate))
    w('};')
    w('')
    named = sorted((num, g.names[s]) for s, num in g.token_number.items()
                   if s != END and not g.names[s].startswith("'"))
    if named:
        w('// The tokenizer\'s numbers are the grammar\'s: the includer declares')
        w('// the token names.')
        for num, name in named:
            w('static_assert(%s == %d, "%s is %d in %s");'
              % (name, num, name, num, grammar_name))
        w('')
    w('inline constexpr int16_t parse_action[PARSE_NSTATES][PARSE_NTERMINALS] = {')
    w(_rows(action))
    w('};')
    w('')
    w('// Goto on nonterminal (index less PARSE_NTERMINALS); -1 none.')
    w('inline constexpr int16_t parse_goto[PARSE_NSTATES][PARSE_NNONTERMINALS] = {')
    w(_rows(goto))
    w('};')
    w('')
    w('// The rule a consistent state reduces by without reading a token; 0 none.')
    w('inline constexpr int16_t parse_forced[PARSE_NSTATES] = {')
    w(_flat(t.default))
    w('};')
    w('')
    w('// Left side (nonterminal index less PARSE_NTERMINALS) and length.')
    w('inline constexpr int16_t parse_rule_lhs[PARSE_NRULES] = {')
    w(_flat([r.lhs - nterm for r in g.rules]))
    w('};')
    w('inline constexpr uint8_t parse_rule_len[PARSE_NRULES] = {')
    w(_flat([len(r.rhs) for r in g.rules]))
    w('};')
    w('')
    w('inline constexpr const char *parse_symbol_name[%d] = {' % g.nsymbols)
    w(_flat([_c_string(n) for n in g.names], 6))
    w('};')
    w('')
    w('// The grammar\'s actions. v[1..n] are the right side\'s values; val is')
    w('// preset to v[1] (zero for an empty rule). Needs PARSE_VALUE.')
    w('inline void parse_grammar_action(int rule, PARSE_VALUE *v, PARSE_VALUE &val) {')
    w('    (void)v;')
    w('    (void)val;')
    w('    switch (rule) {')
    for r in g.rules:
        if r.action:
            code = re.sub(r'\$\$', 'val', r.action)
            code = re.sub(r'\$(\d+)', lambda m: _arg(m, r), code)
            w('    case %d: {  // %s line %d' % (r.number, grammar_name, r.line))
            w('        ' + code)
            w('        break;')
            w('    }')
    w('    default:')
    w('        break;')
    w('    }')
    w('}')
    return '\n'.join(out) + '\n'


def _arg(m, rule):
    n = int(m.group(1))
    if not 1 <= n <= len(rule.rhs):
        raise GrammarError('line %d: $%d beyond the rule\'s %d symbols'
                           % (rule.line, n, len(rule.rhs)))
    return 'v[%d]' % n


def check_expected(g, t):
    """Returns the complaints about conflict counts (empty when all is as
    pinned)."""
    problems = []
    if g.expect is not None and len(t.sr_conflicts) != g.expect:
        problems.append('%d shift/reduce conflicts, %d expected'
                        % (len(t.sr_conflicts), g.expect))
    if g.expect_rr is not None and len(t.rr_conflicts) != g.expect_rr:
        problems.append('%d reduce/reduce conflicts, %d expected'
                        % (len(t.rr_conflicts), g.expect_rr))
    if g.expect is None and t.sr_conflicts:
        problems.append('%d shift/reduce conflicts, none expected'
                        % len(t.sr_conflicts))
    if g.expect_rr is None and t.rr_conflicts:
        problems.append('%d reduce/reduce conflicts, none expected'
                        % len(t.rr_conflicts))
    return problems


def main(argv):
    args = argv[1:]
    report_file = None
    if '--report' in args:
        i = args.index('--report')
        report_file = args[i + 1]
        del args[i:i + 2]
    if len(args) != 2:
        sys.stderr.write('usage: parsegen.py GRAMMAR OUTPUT.h [--report FILE]\n')
        return 2
    grammar_path, out_path = args
    try:
        with open(grammar_path) as f:
            g = read_grammar(f.read())
        t = build(g)
        header = emit_header(g, t, grammar_path.rsplit('/', 1)[-1])
    except GrammarError as e:
        sys.stderr.write('%s: %s\n' % (grammar_path, e))
        return 1
    if report_file:
        with open(report_file, 'w') as f:
            f.write(report(g, t))
    problems = check_expected(g, t)
    if problems:
        for p in problems:
            sys.stderr.write('%s: %s\n' % (grammar_path, p))
        sys.stderr.write(report(g, t).split('\n\n')[-1])
        return 1
    with open(out_path, 'w') as f:
        f.write(header)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
