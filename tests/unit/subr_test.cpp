// Subroutine calls, signal handler calls and the eval driver, run end to end
// through the in-process script harness (list assignment is not needed).
#include <gtest/gtest.h>

#include "tests/unit/exec_harness.h"

namespace {

// The output must match in full; name only labels failures.
struct CASE {
    const char *name;
    const char *script;
    const char *out;
};

// Failed expectations do not stop the loop, so every case is run and reported with its stderr. The
// exit status must be 0 even where a script dies inside an eval.
void run_cases(const CASE *cases, size_t n) {
    for (size_t i = 0; i < n; i++) {
        SCRIPT_RUN r = run_script(cases[i].script);
        EXPECT_EQ(r.out, cases[i].out) << cases[i].name << "\nstderr: " << r.err;
        EXPECT_EQ(r.status, 0) << cases[i].name << "\nstderr: " << r.err;
    }
}

TEST(Subr, Calls) {
    // &ev(7) steps down to &od(0) and gives "odd". "&inner;" without a list works on outer's own
    // @_, so it sees the 7.
    static const CASE cases[] = {
        {"mutual recursion",
         "sub ev { $_[0] == 0 ? 'even' : &od($_[0] - 1); } sub od { $_[0] == 0 ? 'odd' : &ev($_[0] - 1); }"
         " print &ev(7), &ev(10), \"\\n\";",
         "oddeven\n"},
        {"aliasing", "sub inc { $_[0]++; } $x = 5; &inc($x); print $x, \"\\n\";", "6\n"},
        {"no args sees caller's @_", "sub inner { $_[0]; } sub outer { &inner; } print &outer(7), \"\\n\";", "7\n"},
        {"through a variable", "sub hi { 'hi'; } $f = 'hi'; print &$f(), \"\\n\";", "hi\n"},
    };
    run_cases(cases, sizeof cases / sizeof cases[0]);
}

}  // namespace

namespace {

TEST(Eval, TextsAndBlocks) {
    // After return or last leaves an eval, a further die must still be caught, which shows that
    // the abandoned eval was undone. In the last case the outer run sees $n as 0 and runs the same
    // text again; the inner run sees 1 and dies. The outer then finishes, so $@ is empty and $n is
    // 2.
    static const CASE cases[] = {
        {"string without semicolon", "print eval '1 + 2', \"\\n\";", "3\n"},
        {"syntax error", "$r = eval 'if (1) { 2 '; print defined($r) ? 'def' : 'undef', ' ', $@ ne '' ? 'err' : 'none', \"\\n\";",
         "undef err\n"},
        {"die with newline", "eval { die \"boom\\n\"; }; print $@;", "boom\n"},
        {"die without newline gets position", "eval 'die \"boom\"'; print $@;", "boom at (eval) line 1.\n"},
        {"$@ cleared by success", "eval { die \"x\\n\" }; eval { 1 }; print \"[$@]\\n\";", "[]\n"},
        {"nested", "eval { eval { die \"in\\n\" }; print \"inner: $@\"; die \"out\\n\" }; print \"outer: $@\";",
         "inner: in\nouter: out\n"},
        {"block result", "print eval { 4 * 5 }, \"\\n\";", "20\n"},
        {"loop inside abandoned", "eval { while (1) { die \"at $i\\n\" if ++$i == 3 } }; print $@;", "at 3\n"},
        {"return through eval", "sub f { eval { return 'r' }; 'no' } print &f(), \"\\n\"; eval { die \"ok\\n\" }; print $@;",
         "r\nok\n"},
        {"last through eval", "L: while (1) { eval { last L; }; print 'no'; } eval { die \"still\\n\" }; print $@;",
         "still\n"},
        {"same text twice, dies inside", "$t = 'die \"d\\\\n\" if $n++; eval $t; 1'; eval $t; print \"[$@]\", $n, \"\\n\";",
         "[]2\n"},
    };
    run_cases(cases, sizeof cases / sizeof cases[0]);
}

}  // namespace
