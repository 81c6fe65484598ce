#!/usr/bin/env python3
"""How a run ends, seen from outside the program.

Control-C (SIGINT here): voskdos delivers it to the script's INT handler;
in vosk it belongs to the console window, which ends the run with 255.

    python3 tests/run_end_test.py BUILD_DIR
"""

import os
import signal
import subprocess
import sys
import tempfile
import unittest

BUILD = None


class ControlC(unittest.TestCase):
    SCRIPT = ('sub h { print "got @_\\n"; }\n$SIG{\'INT\'} = \'h\';\n$| = 1;\n'
              'print "ready\\n";\n$l = <STDIN>;\nprint "after\\n";\n')

    def test_while_reading_the_console(self):
        for program, out, status in (("vosk", "", 255), ("voskdos", "got INT\nafter\n", 0)):
            with self.subTest(program=program), tempfile.TemporaryDirectory() as work:
                with open(os.path.join(work, "s.vk"), "w") as f:
                    f.write(self.SCRIPT)
                p = subprocess.Popen([os.path.join(BUILD, program), "s.vk"], cwd=work, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                try:
                    # The script is at its read (or about to be) once it has said so.
                    self.assertEqual(p.stdout.readline(), "ready\n")
                    p.send_signal(signal.SIGINT)
                    p.stdin.close()
                    got = p.stdout.read()
                    p.wait(timeout=60)
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.wait()
                    p.stdout.close()
                    p.stderr.close()
                self.assertEqual((got, p.returncode), (out, status))


if __name__ == "__main__":
    BUILD = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
