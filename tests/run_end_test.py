#!/usr/bin/env python3
"""How a run ends, seen from outside the program.

A write pipe still open at the end: vosk's normal end runs no exit handler
(the pipe's file stays), its exit runs them (the pipe's close fails there
and drops the file); voskdos feeds the pipe's command at either end.

Control-C (SIGINT here): voskdos delivers it to the script's INT handler;
in vosk it belongs to the console window, which ends the run with 255.

A signal with no handler ends the run by that signal (vosk's Control-C with
255), even while the script waits in a read, and no pipe file stays.

Standard output on a full device: the loss is said and the status is 28.

    python3 tests/run_end_test.py BUILD_DIR
"""

import os
import signal
import subprocess
import sys
import tempfile
import unittest

BUILD = None
SCRIPT = 'open(W, "|cat > out.txt") || die "no pipe: $!";\nprint W "data\\n";\n'


class PipeAtEnd(unittest.TestCase):
    def run_end(self, program, ending):
        with tempfile.TemporaryDirectory() as work:
            os.mkdir(os.path.join(work, "tmp"))
            with open(os.path.join(work, "s.vk"), "w") as f:
                f.write(SCRIPT + ending)
            env = dict(os.environ, TMP="tmp")
            env.pop("COMSPEC", None)
            r = subprocess.run([os.path.join(BUILD, program), "s.vk"], cwd=work, env=env,
                               stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
            temps = os.listdir(os.path.join(work, "tmp"))
            out = None
            if os.path.exists(os.path.join(work, "out.txt")):
                with open(os.path.join(work, "out.txt")) as f:
                    out = f.read()
            return r.returncode, r.stderr, temps, out

    def test_endings(self):
        cases = [
            # program, ending, status, temporary files left, out.txt
            ("vosk", "", 0, 1, None),
            ("vosk", "exit 3;\n", 3, 0, None),
            ("vosk", "die \"bye\\n\";\n", 255, 0, None),
            ("voskdos", "", 0, 0, "data\n"),
            ("voskdos", "exit 3;\n", 3, 0, "data\n"),
        ]
        for program, ending, status, temps, out in cases:
            with self.subTest(program=program, ending=ending):
                got_status, err, got_temps, got_out = self.run_end(program, ending)
                self.assertEqual(got_status, status, err)
                self.assertEqual(len(got_temps), temps, got_temps)
                if temps:
                    self.assertTrue(got_temps[0].startswith("pp") and got_temps[0].endswith(".$$$"), got_temps)
                self.assertEqual(got_out, out)



def signal_when_ready(program, work, sig, env=None):
    """Runs s.vk in work until it says "ready" (it is then at its read, or
    about to be), sends sig and closes its input. Gives the line it said
    first, the names in work/tmp at that moment, what it wrote afterwards
    and its status."""
    p = subprocess.Popen([os.path.join(BUILD, program), "s.vk"], cwd=work, env=env, stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        first = p.stdout.readline()
        temps = os.listdir(os.path.join(work, "tmp")) if os.path.isdir(os.path.join(work, "tmp")) else None
        p.send_signal(sig)
        p.stdin.close()
        got = p.stdout.read()
        p.wait(timeout=60)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
        p.stdout.close()
        p.stderr.close()
    return first, temps, got, p.returncode


class ControlC(unittest.TestCase):
    SCRIPT = ('sub h { print "got @_\\n"; }\n$SIG{\'INT\'} = \'h\';\n$| = 1;\n'
              'print "ready\\n";\n$l = <STDIN>;\nprint "after\\n";\n')

    def test_while_reading_the_console(self):
        for program, out, status in (("vosk", "", 255), ("voskdos", "got INT\nafter\n", 0)):
            with self.subTest(program=program), tempfile.TemporaryDirectory() as work:
                with open(os.path.join(work, "s.vk"), "w") as f:
                    f.write(self.SCRIPT)
                first, _, got, returncode = signal_when_ready(program, work, signal.SIGINT)
                self.assertEqual(first, "ready\n")
                self.assertEqual((got, returncode), (out, status))


class SignalWithoutHandler(unittest.TestCase):
    SCRIPT = ('open(W, "|cat > out.txt") || die "no pipe: $!";\nprint W "data\\n";\n$| = 1;\n'
              'print "ready\\n";\n$l = <STDIN>;\nprint "after\\n";\n')

    def test_ends_the_run_and_leaves_no_pipe_file(self):
        sigs = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGALRM,
                signal.SIGUSR1, signal.SIGUSR2]
        for program in ("voskdos", "vosk"):
            for sig in sigs:
                with self.subTest(program=program, signal=sig.name), tempfile.TemporaryDirectory() as work:
                    os.mkdir(os.path.join(work, "tmp"))
                    with open(os.path.join(work, "s.vk"), "w") as f:
                        f.write(self.SCRIPT)
                    first, temps, got, returncode = signal_when_ready(program, work, sig, dict(os.environ, TMP="tmp"))
                    self.assertEqual((first, len(temps)), ("ready\n", 1))
                    status = 255 if (program, sig) == ("vosk", signal.SIGINT) else -sig
                    self.assertEqual((got, returncode), ("", status))
                    self.assertEqual(os.listdir(os.path.join(work, "tmp")), [])
                    self.assertFalse(os.path.exists(os.path.join(work, "out.txt")))


class OutputOnAFullDevice(unittest.TestCase):
    def test_the_loss_is_said(self):
        for program in ("voskdos", "vosk"):
            for words in (["s.vk"], ["-v"]):
                with self.subTest(program=program, words=words), tempfile.TemporaryDirectory() as work:
                    with open(os.path.join(work, "s.vk"), "w") as f:
                        f.write('print "lost\\n";\n')
                    with open("/dev/full", "w") as full:
                        r = subprocess.run([os.path.join(BUILD, program)] + words, cwd=work, stdin=subprocess.DEVNULL,
                                           stdout=full, stderr=subprocess.PIPE, text=True, timeout=60)
                    self.assertEqual((r.stderr, r.returncode), ("Can't write STDOUT: \n", 28))


if __name__ == "__main__":
    BUILD = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
