#!/usr/bin/env python3
"""Installs a build into a temporary DESTDIR and checks the tree: the
programs and the wildcard expander in bin/, the debugger library in
lib/vosk/, and that the installed programs run from there (voskdos finds
the expander next to itself, -d loads the library).

    python3 tests/install_test.py BUILD_DIR SOURCE_DIR
"""

import os
import subprocess
import sys
import tempfile
import unittest

BUILD = SOURCE = None
PREFIX = "/usr/local"


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dest = cls.tmp.name
        env = dict(os.environ, DESTDIR=cls.dest)
        subprocess.run(["cmake", "--install", BUILD, "--prefix", PREFIX],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        cls.root = cls.dest + PREFIX

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_files_in_place(self):
        for name in ("voskdos", "vosk", "voskglob"):
            path = os.path.join(self.root, "bin", name)
            self.assertTrue(os.path.isfile(path), path)
            self.assertTrue(os.access(path, os.X_OK), path)
        lib = os.path.join(self.root, "lib", "vosk", "voskdb.vk")
        with open(lib, "rb") as got, open(os.path.join(SOURCE, "lib", "voskdb.vk"), "rb") as want:
            self.assertEqual(got.read(), want.read())
        # Nothing of the build's own (tests, tools) is installed.
        found = sorted(os.path.relpath(os.path.join(d, f), self.root)
                       for d, _, files in os.walk(self.root) for f in files)
        self.assertEqual(found, ["bin/vosk", "bin/voskdos", "bin/voskglob", "lib/vosk/voskdb.vk"])

    def run_installed(self, program, args, cwd, env_extra=None, stdin=""):
        env = {"PATH": "/nonexistent", "HOME": cwd}
        env.update(env_extra or {})
        return subprocess.run([os.path.join(self.root, "bin", program)] + args, cwd=cwd, env=env,
                              input=stdin, capture_output=True, text=True, timeout=60)

    def test_installed_programs_run(self):
        with tempfile.TemporaryDirectory() as work:
            for name in ("b.txt", "a.txt", "c.dat"):
                open(os.path.join(work, name), "w").close()
            # voskdos's command interpreter finds the expander beside the
            # program (PATH names nothing).
            r = self.run_installed("voskdos", ["-e", '$r = system("voskglob *.txt"); print "=$r\\n";'], work)
            self.assertEqual((r.stdout, r.stderr, r.returncode), ("a.txt\0b.txt\0=0\n", "", 0))
            # The file-name pattern operator runs it the same way.
            r = self.run_installed("voskdos", ["-e", 'print join(",", <*.txt>), "\\n";'], work)
            self.assertEqual((r.stdout, r.stderr, r.returncode), ("a.txt,b.txt\n", "", 0))
            # vosk starts no program at all.
            r = self.run_installed("vosk", ["-e", 'print system("voskglob *.txt"), " ", $! + 0, "\\n";'], work)
            self.assertEqual((r.stdout, r.stderr, r.returncode), ("-1 14\n", "", 0))

    def test_installed_library_loads_under_d(self):
        # @INC names the installed directory only under the real prefix, so
        # the staged copy is reached through VOSKLIB.
        with tempfile.TemporaryDirectory() as work:
            lib = os.path.join(self.root, "lib", "vosk")
            with open(os.path.join(work, "prog.vk"), "w") as f:
                f.write('print "ran\\n";\n')
            r = self.run_installed("voskdos", ["-d", "prog.vk"], work, {"VOSKLIB": lib}, "c\n")
            self.assertEqual((r.stderr, r.returncode), ("", 0))
            self.assertIn("prog.vk:1:", r.stdout)
            self.assertTrue(r.stdout.endswith("ran\n"), r.stdout)


if __name__ == "__main__":
    BUILD, SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
