#!/usr/bin/env python3
"""Checks run_cases.py against stand-in programs whose behaviour is known.

The stand-in reads its script (a file, or the text after -e) line by line:
"out TEXT", "err TEXT", "cat" (standard input to output), "show NAME" (a
file's text), "env NAME", "args", "me" (its own program name), "exit N",
"run NAME" (a program in its directory), "islink NAME", "write NAME N" (N
bytes, then "ok" or the error's name), "touch NAME", "kill N" (a signal to
itself).
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "run_cases.py")

STAND_IN = r'''#!/usr/bin/env python3
import errno, os, subprocess, sys
argv = sys.argv[1:]
if argv[:1] == ["-e"]:
    script, rest = argv[1], argv[2:]
else:
    script, rest = open(argv[0]).read(), argv[1:]
for line in script.splitlines():
    word, _, arg = line.partition(" ")
    if word == "out": sys.stdout.write(arg + "\n")
    elif word == "err": sys.stderr.write(arg + "\n")
    elif word == "cat": sys.stdout.write(sys.stdin.read())
    elif word == "show": sys.stdout.write(open(arg).read())
    elif word == "env": sys.stdout.write(os.environ.get(arg, "-") + "\n")
    elif word == "args": sys.stdout.write("|".join(rest) + "\n")
    elif word == "me": sys.stdout.write(os.path.basename(sys.argv[0]) + "\n")
    elif word == "hang": sys.stdin.read()
    elif word == "exit": sys.exit(int(arg))
    elif word == "run": sys.stdout.flush(); subprocess.call(["./" + arg])
    elif word == "islink": sys.stdout.write(str(os.path.islink(arg) and os.path.exists(arg)) + "\n")
    elif word == "touch": open(arg, "w").close()
    elif word == "kill": sys.stdout.flush(); os.kill(os.getpid(), int(arg))
    elif word == "write":
        name, n = arg.split()
        try:
            with open(name, "w") as f:
                f.write("x" * int(n))
            sys.stdout.write("ok\n")
        except OSError as e:
            sys.stdout.write(errno.errorcode[e.errno] + "\n")
'''

PASSING = r'''Comment lines before the first case are allowed.

=== output and status
--- script
out hello
err warned
exit 3
--- stdout
hello
--- stderr
warned
--- status
3

=== standard input, files, arguments and environment
--- stdin
line one
--- file data.txt
in a file
--- file sub/nested.txt
nested
--- env
GREETING=hi there
--- args
a 'b c' "d"
--- script
cat
show data.txt
show sub/nested.txt
env GREETING
args
--- stdout
line one
in a file
nested
hi there
a|b c|d

=== switches without a script
--- switches
-e 'out from -e'
--- stdout
from -e

=== one program only
--- programs
vosk
--- script
me
--- stdout
vosk

=== texts without a final newline and escaped markers
--- file raw noeol
no newline
--- file marked
\=== kept
\--- kept too
--- script
show raw
out
show marked
--- stdout
no newline
\=== kept
\--- kept too

=== trailing empty lines kept before another section
--- script
out x
out
--- stdout
x

--- status
0

=== executable files, a link into the source tree, a size limit, temporaries allowed
--- file prog exec
#!/bin/sh
echo from prog
--- source tests
--- fsize
1000
--- temporaries
1
--- script
run prog
islink tests
write small 10
write big 2000
touch pp1.$$$
--- stdout
from prog
True
ok
EFBIG

=== an expected signal
--- script
out before
kill 15
--- stdout
before
--- signal
15
'''

FAILING = r'''=== wrong output
--- script
out actual
--- stdout
expected

=== wrong status
--- programs
voskdos
--- script
exit 4

=== unexpected stderr
--- programs
voskdos
--- script
err surprise

=== good one
--- script
out fine
--- stdout
fine

=== a temporary file left
--- programs
voskdos
--- script
touch sub/pp2.$$$
--- file sub/keep

=== an unexpected signal
--- programs
voskdos
--- script
kill 15

=== another signal than expected
--- programs
voskdos
--- script
kill 15
--- signal
9

=== a signal expected but an exit
--- programs
voskdos
--- script
exit 0
--- signal
15
'''

BROKEN = '''=== first
--- bogus
x
'''


def run(build, text):
    with tempfile.NamedTemporaryFile("w", suffix=".cases", delete=False) as f:
        f.write(text)
        path = f.name
    try:
        done = subprocess.run([sys.executable, RUNNER, "--build", build, path],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    finally:
        os.unlink(path)
    return done.returncode, done.stdout


def check(cond, what, output):
    if not cond:
        print(f"FAILED: {what}\n--- runner output ---\n{output}")
        sys.exit(1)


def main():
    with tempfile.TemporaryDirectory() as build:
        for name in ("voskdos", "vosk"):
            exe = os.path.join(build, name)
            with open(exe, "w") as f:
                f.write(STAND_IN.replace("/usr/bin/env python3", sys.executable, 1))
            os.chmod(exe, 0o755)

        status, out = run(build, PASSING)
        check(status == 0, "a file of passing cases exits 0", out)
        check(out.splitlines()[-1] == "15 passed, 0 failed", "counts every case per program", out)
        check("[vosk]" in out and "one program only [voskdos]" not in out,
              "the programs section limits the runs", out)

        status, out = run(build, FAILING)
        check(status == 1, "a failing case makes the runner exit 1", out)
        check(out.splitlines()[-1] == "2 passed, 8 failed", "failures are counted", out)
        check("FAIL" in out and "wrong output [voskdos]" in out, "a failure names case and program", out)
        check("-expected" in out and "+actual" in out, "a failure shows a diff", out)
        check("exit status 4, expected 0" in out, "a wrong status is reported", out)
        check("+surprise" in out, "unexpected standard error fails", out)
        check("temporary files left: sub/pp2.$$$, expected 0" in out, "a pipe file left behind fails", out)
        check("killed by signal 15" in out, "an unexpected signal fails", out)
        check("ended by signal 15, expected signal 9" in out, "the wrong signal fails", out)
        check("ended by exit status 0, expected signal 15" in out, "an exit where a signal was due fails", out)

        status, out = run(build, BROKEN)
        check(status == 1 and "unknown section" in out, "a malformed case file fails", out)
    print("runner self-test: 3 passed, 0 failed")


if __name__ == "__main__":
    main()
