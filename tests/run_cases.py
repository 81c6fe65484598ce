#!/usr/bin/env python3
"""Runs the script cases of a case file against the built programs.

    python3 tests/run_cases.py --build BUILD_DIR FILE.cases [-k NAME_PART]

A case file holds many cases. A case starts with a line "=== NAME" and is made
of sections, each introduced by a line "--- KIND" and holding the lines up to
the next section or case (lines before the first case are comments):

    --- script          the script, written to "script.vk" and run as
                        PROGRAM [SWITCHES] script.vk [ARGS]; without it the
                        command is PROGRAM [SWITCHES] [ARGS] (for -e, say)
    --- switches        one line, split into words as a POSIX shell does
    --- args            one line, split the same way
    --- stdin           standard input (default: empty)
    --- file NAME       a file created in the case's directory before the run
                        ("--- file NAME exec": an executable one)
    --- source NAME     NAME of the source tree (lib, say) linked into the
                        case's directory under the same name
    --- env             NAME=VALUE lines added to the environment
    --- stdout          expected standard output (default: empty)
    --- stderr          expected standard error (default: empty)
    --- status          expected exit status (default: 0)
    --- signal          the signal number the program is expected to end by
                        (then the status is not checked)
    --- fsize           a limit in bytes on the size of every file the
                        program and its children write (SIGXFSZ ignored,
                        so a write past it fails with EFBIG)
    --- temporaries     how many pipe temporary files ("pp*.$$$") may stay
                        in the case's directory tree after the run (default 0)
    --- programs        voskdos, vosk or both (default: both)

A section's text is its lines, each with its newline. Empty lines at the end
of a case's last section only separate cases and are not part of it (end
the case with another section, "--- status" say, to keep them).
"--- KIND noeol" drops the newline of the last line, for texts that do not
end in one; "--- KIND crlf" ends every line with CR LF, as DOS texts do. A content
line that must begin with "=== " or "--- " is written with a backslash
before it ("\\--- x"), which is removed.

Each case runs once per program, in a fresh temporary directory that is its
working directory. A failure names the case and the program and shows a diff
of what differed. The last line counts the runs: "N passed, N failed"; the
exit status is 1 when any run failed.
"""

import argparse
import difflib
import fnmatch
import os
import resource
import shlex
import signal
import subprocess
import sys
import tempfile

PROGRAMS = ("voskdos", "vosk")
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TIMEOUT = 120  # seconds; only a guard against a hung program


class CaseFileError(Exception):
    pass


class Case:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.script = None
        self.switches = []
        self.args = []
        self.stdin = ""
        self.files = []
        self.env = {}
        self.stdout = ""
        self.stderr = ""
        self.status = 0
        self.signal = None
        self.fsize = None
        self.temporaries = 0
        self.links = []
        self.programs = PROGRAMS


def unescape(line):
    if line.startswith("\\=== ") or line.startswith("\\--- "):
        return line[1:]
    return line


def one_line(text, what, case):
    lines = [l for l in text.splitlines() if l.strip()]
    if len(lines) > 1:
        raise CaseFileError(f"case {case.name!r}: {what} must be one line")
    return lines[0] if lines else ""


def number(text, what, case, lineno):
    value = one_line(text, what, case)
    try:
        return int(value)
    except ValueError:
        raise CaseFileError(f"line {lineno}: {what} {value!r} is not a number")


def apply_section(case, kind, words, text, lineno):
    if kind == "script":
        case.script = text
    elif kind == "switches":
        case.switches = shlex.split(one_line(text, "switches", case))
    elif kind == "args":
        case.args = shlex.split(one_line(text, "args", case))
    elif kind == "stdin":
        case.stdin = text
    elif kind == "file":
        if not words or words[1:] not in ([], ["exec"]):
            raise CaseFileError(f"line {lineno}: '--- file' needs a name, then at most 'exec'")
        case.files.append((words[0], text, words[1:] == ["exec"]))
    elif kind == "source":
        if len(words) != 1 or not os.path.exists(os.path.join(SOURCE, words[0])):
            raise CaseFileError(f"line {lineno}: '--- source' needs the name of something in {SOURCE}")
        case.links.append(words[0])
    elif kind == "env":
        for l in text.splitlines():
            if not l.strip():
                continue
            if "=" not in l:
                raise CaseFileError(f"line {lineno}: env line {l!r} is not NAME=VALUE")
            name, value = l.split("=", 1)
            case.env[name] = value
    elif kind == "stdout":
        case.stdout = text
    elif kind == "stderr":
        case.stderr = text
    elif kind == "status":
        case.status = number(text, "status", case, lineno)
    elif kind == "signal":
        case.signal = number(text, "signal", case, lineno)
    elif kind == "fsize":
        case.fsize = number(text, "fsize", case, lineno)
    elif kind == "temporaries":
        case.temporaries = number(text, "temporaries", case, lineno)
    elif kind == "programs":
        value = one_line(text, "programs", case).strip()
        if value == "both":
            case.programs = PROGRAMS
        elif value in PROGRAMS:
            case.programs = (value,)
        else:
            raise CaseFileError(f"line {lineno}: programs must be voskdos, vosk or both")
    else:
        raise CaseFileError(f"line {lineno}: unknown section '--- {kind}'")


def drop_separator_lines(body):
    """Empty lines before a case (or the end of the file) only separate."""
    while body and body[-1] in ("\n", "\r\n"):
        body.pop()


def parse(text):
    cases = []
    case = None
    section = None  # (kind, words, first line number)
    body = []

    def close_section():
        if section is None:
            return
        kind, words, lineno = section
        content = "".join(body)
        if "noeol" in words:
            words = [w for w in words if w != "noeol"]
            if content.endswith("\n"):
                content = content[:-1]
        if "crlf" in words:
            words = [w for w in words if w != "crlf"]
            content = content.replace("\n", "\r\n")
        apply_section(case, kind, words, content, lineno)

    for lineno, line in enumerate(text.splitlines(keepends=True), 1):
        bare = line.rstrip("\n")
        if bare.startswith("=== "):
            drop_separator_lines(body)
            close_section()
            section, body = None, []
            case = Case(bare[4:].strip(), lineno)
            if not case.name:
                raise CaseFileError(f"line {lineno}: a case needs a name")
            if any(c.name == case.name for c in cases):
                raise CaseFileError(f"line {lineno}: case {case.name!r} appears twice")
            cases.append(case)
        elif bare.startswith("--- "):
            if case is None:
                raise CaseFileError(f"line {lineno}: section before the first case")
            close_section()
            words = bare[4:].split()
            if not words:
                raise CaseFileError(f"line {lineno}: section without a kind")
            section, body = (words[0], words[1:], lineno), []
        elif section is not None:
            body.append(unescape(line))
        elif case is not None and bare.strip():
            raise CaseFileError(f"line {lineno}: text outside a section")
    drop_separator_lines(body)
    close_section()
    return cases


def show(text):
    return text.splitlines(keepends=True) or [""]


def diff(what, expected, actual):
    lines = difflib.unified_diff(show(expected), show(actual), f"expected {what}", f"actual {what}")
    out = []
    for l in lines:
        out.append(l if l.endswith("\n") else l + "\n\\ no newline at end\n")
    return "".join(out)


def temporaries_in(top):
    """The pipe temporary files anywhere below top."""
    found = []
    for where, _, names in os.walk(top):
        found += [os.path.relpath(os.path.join(where, n), top) for n in names if fnmatch.fnmatch(n, "pp*.$$$")]
    return sorted(found)


def limits(case):
    """What the child sets up before the program starts."""
    if case.fsize is None:
        return None

    def set_up():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (case.fsize, case.fsize))
    return set_up


def run_case(case, program, build):
    exe = os.path.join(build, program)
    with tempfile.TemporaryDirectory(prefix="vkcase") as work:
        for name, content, executable in case.files:
            path = os.path.join(work, name)
            os.makedirs(os.path.dirname(path) or work, exist_ok=True)
            with open(path, "wb") as f:
                f.write(content.encode("latin-1"))
            if executable:
                os.chmod(path, 0o755)
        for name in case.links:
            os.symlink(os.path.join(SOURCE, name), os.path.join(work, name))
        command = [exe] + case.switches
        if case.script is not None:
            with open(os.path.join(work, "script.vk"), "wb") as f:
                f.write(case.script.encode("latin-1"))
            command.append("script.vk")
        command += case.args
        env = dict(os.environ)
        env.update(case.env)
        try:
            done = subprocess.run(command, cwd=work, env=env, input=case.stdin.encode("latin-1"),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT,
                                  preexec_fn=limits(case))
        except subprocess.TimeoutExpired:
            return f"did not finish within {TIMEOUT} s\n"
        except OSError as e:
            return f"cannot run {exe}: {e}\n"
        left = temporaries_in(work)
    problems = []
    out = done.stdout.decode("latin-1")
    err = done.stderr.decode("latin-1")
    status = done.returncode if done.returncode >= 0 else 128 - done.returncode
    if case.signal is not None:
        if done.returncode != -case.signal:
            got = f"signal {-done.returncode}" if done.returncode < 0 else f"exit status {status}"
            problems.append(f"ended by {got}, expected signal {case.signal}\n")
    elif done.returncode < 0:
        problems.append(f"killed by signal {-done.returncode}\n")
    if out != case.stdout:
        problems.append(diff("stdout", case.stdout, out))
    if err != case.stderr:
        problems.append(diff("stderr", case.stderr, err))
    if case.signal is None and status != case.status:
        problems.append(f"exit status {status}, expected {case.status}\n")
    if len(left) != case.temporaries:
        problems.append(f"temporary files left: {' '.join(left) or 'none'}, expected {case.temporaries}\n")
    return "".join(problems)


def main():
    ap = argparse.ArgumentParser(description="Run script case files against the built programs.")
    ap.add_argument("--build", required=True, help="build directory holding voskdos and vosk")
    ap.add_argument("-k", dest="only", help="run only the cases whose name contains this text")
    ap.add_argument("files", nargs="+", help="case files")
    opts = ap.parse_args()

    passed = failed = 0
    for path in opts.files:
        try:
            with open(path, encoding="latin-1") as f:
                cases = parse(f.read())
        except (OSError, CaseFileError) as e:
            print(f"{path}: {e}")
            failed += 1
            continue
        for case in cases:
            if opts.only and opts.only not in case.name:
                continue
            for program in case.programs:
                problems = run_case(case, program, opts.build)
                where = f"{os.path.basename(path)}:{case.line}: {case.name} [{program}]"
                if problems:
                    failed += 1
                    print(f"FAIL {where}")
                    sys.stdout.write("".join("    " + l + "\n" for l in problems.splitlines()))
                else:
                    passed += 1
                    print(f"ok   {where}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
