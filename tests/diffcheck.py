#!/usr/bin/env python3
"""Differential check of two builds on random scripts.

    python3 tests/diffcheck.py --old OLD_DIR --new NEW_DIR [--kind KIND]
                               [--seed N] [--count N] [--keep DIR] [--jobs N]
    python3 tests/diffcheck.py --show KIND SEED

OLD_DIR and NEW_DIR each hold a built voskdos and vosk (a build directory of an
earlier commit and of this one, say). Each generated script runs under both
builds of each program in a fresh temporary directory; standard output,
standard error and exit status must be the same. A script that differs is
written to the keep directory with both results, and its seed is printed.

A speed change must leave everything a script sees as it was, so the
generators aim at the parts such changes touch:
  calls   subroutines calling each other with arguments: local of numbers,
          texts, undef, special variables, arrays, hashes and elements; @_
          aliasing, shift, assignment and sharing (&f;); ?:, && and || around
          calls; both contexts and wantarray; return from blocks and loops;
          die caught by eval; last and next out of a subroutine; sort with
          comparators over hash elements; split on character classes
  shapes  small recursive subroutines in the shapes the call path handles
          specially: local($n) = @_, returns of ?: and of comparisons and
          calls combined by arithmetic, &&, || and lists
Every script counts its calls and dies past a budget, so even a runaway one
ends quickly. --show prints one generated script.
"""
import argparse
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile

# Values the calls generator draws from: numbers and texts that read
# differently as numbers, and special variables whose value takes effect.
NUMS = ["0", "1", "2", "3", "-1", "1.5", "10", "0.1", "007", "1e3", "2.25"]
TEXTS = ['"a"', '"b"', '"abc"', '""', '"10"', '"9"', '" 3"', '"1e1"', '"x y"', '"0"', '"0.0"', '"-"']
MAGIC = ["$,", "$/", "$.", '$"', "$\\", "$;"]


# The top-level calls of the calls generator: list, scalar, in an eval
# block, in a loop, in an eval text.
TOP_CALLS = [
    '@l = &{f}({a}); print "L:", join(",", @l), "\\n";\n',
    '$s = &{f}({a}); print "S:$s\\n";\n',
    'eval {{ print "V:", &{f}({a}), "\\n"; }}; print "X:$@";\n',
    'foreach $j (1, 2) {{ print "J:", scalar(&{f}({a})), "\\n"; }}\n',
    '$r = eval "&{f}({a})"; print "Q:$r|$@\\n";\n',
]
# The top-level calls of the shapes generator.
SHAPE_CALLS = [
    'print "A:", &{f}({a}), "\\n";\n',
    '@l = &{f}({a}, "q"); print "L:", join(",", @l), "\\n";\n',
    '$s = &{f}({a}) . &{g}({b}); print "S:$s\\n";\n',
    '$x = {a}; $s = &{f}($x, $x); print "X:$s|$x\\n";\n',
]


class CallsGen:
    """Several subroutines, each calling the others one level down: $d is
    the depth left, so the calls end however the arguments are aliased."""

    def __init__(self, seed):
        self.r = random.Random(seed)
        self.nsubs = self.r.randint(2, 4)
        self.names = ["f%d" % i for i in range(self.nsubs)]

    def c(self, *xs):
        return self.r.choice(xs)

    def lit(self):
        return self.c(*(NUMS + TEXTS + ["$nothing"]))

    def var(self):
        return self.c("$x", "$y", "$g", "$d", "$_[0]", "$_[1]", "$h{'a'}", "$h{$x}", "$ga[1]", "$ga[$#ga]", "$#_",
                      "scalar(@_)", "$z")

    def simple(self, depth=0):
        k = self.r.randint(0, 9 if depth < 2 else 3)
        if k <= 1:
            return self.lit()
        if k <= 3:
            return self.var()
        a, b = self.simple(depth + 1), self.simple(depth + 1)
        if k == 4:
            return "(%s %s %s)" % (a, self.c("+", "-", "*", ".", "x"), b)
        if k == 5:
            return "(%s %s %s)" % (a, self.c("<", ">", "==", "!=", "<=>", "eq", "lt", "cmp", "ne"), b)
        if k == 6:
            return "(%s %s %s)" % (a, self.c("&&", "||"), b)
        if k == 7:
            return "(%s ? %s : %s)" % (self.simple(depth + 1), a, b)
        if k == 8:
            return "(!%s)" % a
        return "(defined(%s) ? 1 : 0)" % self.c("$x", "$y", "$_[0]", "$_[1]", "$h{'a'}", "$h{$x}", "$ga[1]", "$z", "$nothing")

    def call(self, depth=0):
        f = self.c(*self.names)
        nargs = self.r.randint(0, 3)
        args = ["$d - 1"] + [self.simple(2).replace("$d", "$d+0") if self.r.random() < 0.7 else self.c("$x", "$y", "$g", "$_[0]", "@ga")
                             for _ in range(nargs)]
        return "&%s(%s)" % (f, ", ".join(args))

    def guarded_call(self):
        k = self.r.randint(0, 9)
        call = self.call()
        if k == 0:
            return "($d > 0 ? %s : %s)" % (call, self.simple(1))
        if k == 1:
            return "($d > 0 && %s)" % call
        if k == 2:
            return "($d < 1 || %s)" % call
        if k == 3:
            return "($d > 0 ? (%s ? %s : %s) : %s)" % (call, self.simple(2), self.simple(2), self.lit())
        if k == 4:
            return "($d > 0 ? (%s || %s) : %s)" % (call, self.simple(2), self.lit())
        if k == 5:
            return "($d > 0 ? (%s && %s) : %s)" % (call, self.simple(2), self.lit())
        if k == 6:
            return "($d > 0 ? %s %s %s : %s)" % (self.simple(2), self.c("+", ".", "-", "*"), call, self.lit())
        if k == 7:
            return "($d > 0 ? %s %s %s : %s)" % (call, self.c("+", ".", "<=>", "cmp", "eq"), self.simple(2), self.lit())
        if k == 8:
            return "($d > 0 ? (%s == %s ? %s : %s) : %s)" % (self.simple(2), self.simple(2), call, self.simple(2),
                                                          self.lit())
        return "($d > 0 ? ((%s) %s %s) : %s)" % (self.simple(2), self.c("&&", "||"), call, self.lit())

    def expr(self):
        k = self.r.randint(0, 7)
        if k <= 2:
            return self.guarded_call()
        if k == 3:
            return "%s %s %s" % (self.guarded_call(), self.c("+", ".", "*", "-"), self.guarded_call())
        if k == 4:
            return "join(\",\", %s, %s, $_[0], %s)" % (self.guarded_call(), self.simple(1), self.guarded_call())
        if k == 5:
            return "scalar(@r = %s)" % self.guarded_call()
        if k == 6:
            return "%s . \"/\" . %s . $_[0] . $x" % (self.simple(1), self.guarded_call())
        return self.simple()

    def locals_head(self):
        k = self.r.randint(0, 6)
        if k <= 2:
            return "local($d, $x, $y) = @_;"
        if k == 3:
            return "local($d) = @_; local($x) = $_[1]; $y = $_[2];"
        if k == 4:
            return "local($d) = shift; local($x, $y) = @_;"
        if k == 5:
            return "local($d) = @_; $x = $_[1]; local($y) = %s;" % self.simple(1)
        return "local($d, $x) = @_; local(@ga) = @_;"

    def stmt(self, inloop=False, depth=0):
        r = self.r
        k = r.randint(0, 26)
        if k <= 3:
            return 'print "%s:", %s, "\\n";' % (r.randint(0, 99), self.expr())
        if k == 4:
            return "$_[0] = %s;" % self.simple(1)
        if k == 5:
            return "$_[%d] .= \"%s\";" % (r.randint(0, 2), self.c("q", "!", "1"))
        if k == 6:
            return "$x = shift;"
        if k == 7:
            return "@_ = ($d - 1, %s);" % self.simple(1)
        if k == 8:
            f = self.c(*self.names)
            return "if ($d > 0) { $_[0] = $d - 1; %s&%s; }" % (self.c("", "print '&:', ", "$z = "), f)
        if k == 9:
            m = self.c(*MAGIC)
            return "local(%s) = %s; print 'm', %s, ':', %s, \"\\n\";" % (m, self.c('"-"', '":"', "3", '""', "undef"),
                                                                            "2", self.guarded_call())
        if k == 10:
            return "local($g) = %s;" % self.simple(1)
        if k == 11:
            return "local(%%h) = (%s);" % ", ".join("'%s', %s" % (self.c("a", "b", "c", "10", "9"), self.simple(2))
                                                     for _ in range(r.randint(0, 3)))
        if k == 12:
            return "local($h{'%s'}) = %s;" % (self.c("a", "b", "z"), self.simple(1))
        if k == 13:
            return "local($ga[%d]) = %s;" % (r.randint(0, 3), self.simple(1))
        if k == 14:
            return "return %s if %s;" % (self.c(self.simple(1), "(%s, %s)" % (self.simple(1), self.simple(1)),
                                               "wantarray ? (1, $d, %s) : 's'.$d" % self.simple(2), "()"),
                                        self.c("$d == 0", "$d == 1", "!defined($x)", "$x eq 'a'"))
        if k == 15 and depth < 2:
            inner = " ".join(self.stmt(True, depth + 1) for _ in range(r.randint(1, 3)))
            return "foreach $i%d (1, 2, 3) { %s return (%s) if $i%d == %d; }" % (
                depth, inner, self.simple(1) + ", $i%d" % depth, depth, r.randint(1, 3))
        if k == 16 and depth < 2:
            inner = " ".join(self.stmt(True, depth + 1) for _ in range(r.randint(1, 2)))
            return "{ %s if (%s) { return %s; } }" % (inner, self.simple(1), self.expr())
        if k == 17:
            return 'die "d$d:" . %s . "\\n" if $d == %d;' % (self.simple(1), r.randint(0, 2))
        if k == 18:
            return 'eval { print "e:", %s, "\\n"; }; print "E:$@" if $@;' % self.expr()
        if k == 19 and inloop:
            return self.c("next;", "last;", "next if $d == 1;", "last if %s;" % self.simple(1))
        if k == 20:
            return 'foreach $k%d (1, 2) { %s if $k%d == 2; print "k$k%d\\n"; }' % (
                depth, "&lv" + self.c("n", "l") + "($d)", depth, depth)
        if k == 21:
            return 'print "s:", join(",", %s), "\\n";' % self.sortexpr()
        if k == 22:
            return 'print "p:", join("|", %s), "\\n";' % self.splitexpr()
        if k == 23:
            return "$z = %s;" % self.expr()
        if k == 24:
            return "@r = (%s); print 'r', scalar(@r), \"@r\\n\";" % self.expr()
        if k == 25:
            return "($x, $y) = (%s, $x);" % self.guarded_call()
        return "$h{$d} = %s;" % self.simple(1)

    def sortexpr(self):
        r = self.r
        hs = self.c("%h", "%h2")
        lst = self.c("keys %h", "keys %h2", "('a', 'b', 'c', 'zz', '10', '9')", "(@ga)", "(3, 1, 2, 10, 1.5, 0.1 + 0.2)",
                     "('b', 'a', 'b', 'c', 'a')", "(keys %h, 'q')", "@_")
        h1 = self.c("h", "h2")
        h2 = self.c("h", "h2", h1, h1)
        el = lambda v, hh: self.c("$%s{$%s}" % (hh, v), "$%s{$%s}" % (hh, v), "$%s" % v)
        def cmp1():
            a, b = self.c(("a", "b"), ("a", "b"), ("b", "a"))
            op = self.c("<=>", "cmp")
            return "%s %s %s" % (el(a, h1), op, el(b, h2))
        def comp(d=0):
            if d < 2 and r.random() < 0.5:
                return "%s %s %s" % (cmp1(), self.c("||", "&&", "||"), comp(d + 1))
            return cmp1()
        k = r.randint(0, 3)
        if k == 0:
            return "sort { %s } %s" % (comp(), lst)
        if k == 1:
            return "sort %s %s" % (self.c("byv", "byk", "byvn"), lst)
        if k == 2:
            return "reverse(sort { %s } %s)" % (comp(), lst)
        return "sort { %s } %s" % (comp(), self.c("grep(1, %s)" % lst, lst))

    def splitexpr(self):
        cls = self.c("[^a-z]+", "[^a-z0-9]+", "[,;]+", "[ \\t]+", "[^a-z]*", "([^a-z]+)", "[^a-z]+$", "^[^a-z]+",
                     "\\d+", "\\s+", "\\W+", "[-]+", "[^A-Z]+", "[aeiou]+", "[^aeiou]+", "[a-z]+", "[^\\n]+",
                     "[^a-z]")
        flags = self.c("", "", "", "i")
        subj = self.c('"Hello, World;;foo  bar1 2baz"', '",,a;b,,c;;"', '"ABC def GHI"', '$x . " " . $y',
                      '"  lead trail  "', '"a1b22c333d"', '""', '"x"', '"one\\ttwo three"', "$_[0]", "join('.', @_)",
                      '"\\xe9t\\xe9 ok"')
        lim = self.c("", "", ", 2", ", 3", ", -1", ", 0")
        if self.r.random() < 0.15:
            return "scalar(split(/%s/%s, %s%s)), @_" % (cls, flags, subj, lim)
        return "split(/%s/%s, %s%s)" % (cls, flags, subj, lim)

    def sub(self, name):
        body = ["die \"budget\\n\" if ++$calls > 4000;", self.locals_head()]
        for _ in range(self.r.randint(1, 5)):
            body.append(self.stmt())
        last = self.c(self.expr(), "return %s;" % self.expr(), self.expr(), "wantarray ? (%s, %s) : %s" % (
            self.simple(1), self.guarded_call(), self.simple(1)), "return (%s, %s);" % (self.simple(1),
                                                                                     self.guarded_call()))
        body.append(last)
        return "sub %s {\n    %s\n}\n" % (name, "\n    ".join(body))

    def script(self):
        r = self.r
        out = []
        out.append("$g = %s; $x = %s; $y = %s; @ga = (%s);\n" % (self.lit(), self.lit(), self.lit(),
                                                                 ", ".join(self.lit() for _ in range(r.randint(0, 4)))))
        out.append("%%h = ('a', %s, 'b', %s, 'c', '10', 'zz', %s, '10', %s);\n" % (
            self.c("1", '"x"', "3"), self.c("2", '"2"', "'b'"), self.c("9", '"9"', "undef"), self.c("1", "2", "'a'")))
        out.append("%%h2 = ('a', 3, 'b', '3.0', 'q', 'x', '9', %s, '3', 1);\n" % self.c("1", "-1", "'1e1'"))
        out.append("sub byv { $h{$a} <=> $h{$b} || $a cmp $b; }\n")
        out.append("sub byvn { $h2{$a} cmp $h2{$b} && $b cmp $a; }\n")
        out.append("sub byk { $b cmp $a; }\n")
        out.append("sub lvn { next; }\nsub lvl { last; }\n")
        for n in self.names:
            out.append(self.sub(n))
        for _ in range(r.randint(1, 4)):
            f = self.c(*self.names)
            d = r.randint(0, 4)
            args = ", ".join([str(d)] + [self.c("$x", "$y", "$g", self.lit()) for _ in range(r.randint(0, 2))])
            k = r.randint(0, 4)
            out.append(TOP_CALLS[k].format(f=f, a=args.replace('"', "'") if k == 4 else args))
        out.append('print "G:$g|$x|$y|@ga|", join(",", %h), "|$,|$.|$;|$\\"|\\n";\n')
        return "".join(out)



class ShapesGen:
    """One to three recursive subroutines of a test, a base value and a
    recursive expression."""

    def __init__(self, seed):
        self.r = random.Random(seed)
        self.names = ["r%d" % i for i in range(self.r.randint(1, 3))]

    def c(self, *xs):
        return self.r.choice(xs)

    def atom(self):
        return self.c("$n", "$n", "$m", "$_[0]", "$_[1]", "$g", "1", "2", "0.5", '"s"', '"3x"', "$t", "$#_", "$k{$n}",
                      "$v[$n]", "$nothing")

    def val(self, d=0):
        k = self.r.randint(0, 6 if d < 2 else 1)
        if k <= 1:
            return self.atom()
        if k == 2:
            return "(%s %s %s)" % (self.val(d + 1), self.c("+", "-", "*", ".", "%"), self.val(d + 1))
        if k == 3:
            return "(%s %s %s)" % (self.val(d + 1), self.c("<", "==", ">=", "eq", "ne", "<=>"), self.val(d + 1))
        if k == 4:
            return "(!%s)" % self.val(d + 1)
        if k == 5:
            return "(%s ? %s : %s)" % (self.val(d + 1), self.val(d + 1), self.val(d + 1))
        return "(%s %s %s)" % (self.val(d + 1), self.c("&&", "||"), self.val(d + 1))

    def test(self):
        return self.c("$n < 2", "$n <= 1", "$n < 1", "$n < 2 || $m eq 'z'", "$n <= 0", "!($n > 1)", "($n < 1) || ($n < 3 && $m)")

    def call(self):
        f = self.c(*self.names)
        dec = self.c("$n - 1", "$n - 1", "$n - 2", "$n - 1", "$n / 2 - 1")
        extra = self.c("", "", ", %s" % self.val(1), ", $_[0]", ", @_", ", $m")
        amp = self.c("&%s(%s%s)", "&%s(%s%s)", "do %s(%s%s)")
        return amp % (f, dec, extra)

    def rec(self, d=0):
        k = self.r.randint(0, 9 if d < 2 else 4)
        if k <= 1:
            return self.call()
        if k == 2:
            return "%s %s %s" % (self.call(), self.c("+", "-", ".", "*"), self.call())
        if k == 3:
            return "%s %s %s" % (self.val(1), self.c("+", "-", ".", "*", "<=>", "cmp"), self.call())
        if k == 4:
            return "%s %s %s" % (self.call(), self.c("+", "-", ".", "*", "<=>", "cmp"), self.val(1))
        if k == 5:
            return "(%s ? %s : %s)" % (self.c(self.call(), self.val(1)), self.rec(d + 1), self.rec(d + 1))
        if k == 6:
            return "(%s %s %s)" % (self.c(self.call(), self.val(1)), self.c("&&", "||"), self.rec(d + 1))
        if k == 7:
            return "(%s %s %s)" % (self.rec(d + 1), self.c("&&", "||"), self.val(1))
        if k == 8:
            return "join(':', %s, %s)" % (self.rec(d + 1), self.rec(d + 1))
        return "(%s, %s)[%d]" % (self.rec(d + 1), self.rec(d + 1), self.r.randint(0, 2))

    def head(self):
        return self.c("local($n) = @_;", "local($n) = @_;", "local($n) = @_;", "local($n, $m) = @_;",
                      "local($n) = shift;", "local($n) = $_[0];", "($n) = @_;", "$n = $_[0];", "local($n) = @_; $m = $_[1];",
                      "local($n, $m) = @_; local($t) = $n . $m;", "local($n) = @_; local($m) = 'z';")

    def body(self, name):
        r = self.r
        pre = []
        for _ in range(r.randint(0, 2)):
            pre.append(self.c("$g++;", "$t = %s;" % self.val(1), "$k{$n} = %s;" % self.val(1), "$_[0] = %s;" % self.val(1),
                              "print 'p', %s, \"\\n\";" % self.val(1), "$v[$n] .= 'v';", "local($g) = $n;",
                              "push(@log, %s);" % self.val(1)))
        tail_k = r.randint(0, 6)
        t = self.test()
        base = self.val(1)
        recx = self.rec()
        if tail_k == 0:
            tail = "return %s ? %s : %s;" % (t, base, recx)
        elif tail_k == 1:
            tail = "%s ? %s : %s;" % (t, base, recx)
        elif tail_k == 2:
            tail = "return %s if %s; return %s;" % (base, t, recx)
        elif tail_k == 3:
            tail = "return %s if %s; %s;" % (base, t, recx)
        elif tail_k == 4:
            tail = "if (%s) { return %s; } else { return %s; }" % (t, base, recx)
        elif tail_k == 5:
            tail = "return wantarray ? (%s) : %s if %s; return (%s);" % (base, base, t, recx)
        else:
            tail = "unless (%s) { $z = %s; return $z . ''; } %s;" % (t, recx, base)
        return "sub %s { die \"budget\\n\" if ++$calls > 20000; %s %s %s }\n" % (name, self.head(), " ".join(pre), tail)

    def script(self):
        r = self.r
        out = ["$g = 0; $m = 'M'; @v = (); %k = ();\n"]
        for n in self.names:
            out.append(self.body(n))
        for _ in range(r.randint(1, 4)):
            f = self.c(*self.names)
            a = r.randint(0, 9)
            kind = r.randint(0, 3)
            g, b = (self.c(*self.names), r.randint(0, 6)) if kind == 2 else (f, a)
            out.append(SHAPE_CALLS[kind].format(f=f, a=a, g=g, b=b))
        out.append('print "G:$g|$m|$n|$t|", join(",", @v), "|", join(",", @log), "|", join(",", %k), "\\n";\n')
        return "".join(out)


GENERATORS = {"calls": CallsGen, "shapes": ShapesGen}
PROGRAMS = ("voskdos", "vosk")


def run(program, directory):
    try:
        p = subprocess.run([program, "s.vk"], cwd=directory, capture_output=True, timeout=30)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return "timeout", b"", b""


def check(args, kind, seed):
    text = GENERATORS[kind](seed).script()
    differs = []
    for program in PROGRAMS:
        results = []
        for build in (args.old, args.new):
            with tempfile.TemporaryDirectory() as d:
                with open(os.path.join(d, "s.vk"), "w") as f:
                    f.write(text)
                results.append(run(os.path.join(build, program), d))
        if results[0] != results[1]:
            differs.append(program)
            base = os.path.join(args.keep, "%s-%d" % (kind, seed))
            with open(base + ".vk", "w") as f:
                f.write(text)
            with open("%s.%s.txt" % (base, program), "wb") as f:
                for name, (status, out, err) in zip(("old", "new"), results):
                    f.write(b"=== %s: status %s\n--- stdout\n" % (name.encode(), str(status).encode()))
                    f.write(out + b"\n--- stderr\n" + err + b"\n")
    return kind, seed, differs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--old")
    ap.add_argument("--new")
    ap.add_argument("--kind", choices=sorted(GENERATORS) + ["all"], default="all")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=1000)
    ap.add_argument("--keep", default="diffcheck-found")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--show", nargs=2, metavar=("KIND", "SEED"))
    args = ap.parse_args()
    if args.show:
        sys.stdout.write(GENERATORS[args.show[0]](int(args.show[1])).script())
        return 0
    if not args.old or not args.new:
        ap.error("--old and --new are needed")
    args.old, args.new = os.path.abspath(args.old), os.path.abspath(args.new)
    os.makedirs(args.keep, exist_ok=True)
    kinds = sorted(GENERATORS) if args.kind == "all" else [args.kind]
    work = [(k, s) for k in kinds for s in range(args.seed, args.seed + args.count)]
    found = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as ex:
        for kind, seed, differs in ex.map(lambda w: check(args, *w), work):
            if differs:
                found += 1
                print("differs: %s %d (%s)" % (kind, seed, ", ".join(differs)), flush=True)
    print("%d scripts, %d differ" % (len(work), found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
