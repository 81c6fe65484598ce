#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets from the script cases.

    python3 tests/fuzz/make_seeds.py OUT_DIR

Every case script becomes a seed of script_compile_fuzz, and, with its
standard input behind a NUL byte, of script_run_fuzz; the patterns,
templates and pictures found in them seed the other targets.
"""

import glob
import hashlib
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import run_cases  # noqa: E402


def put(out, target, data):
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def main():
    out = sys.argv[1]
    for cf in sorted(glob.glob(os.path.join(HERE, "..", "cases", "*.cases"))):
        with open(cf, encoding="latin-1") as f:
            cases = run_cases.parse(f.read())
        for case in cases:
            if case.script is None:
                continue
            script = case.script.encode("latin-1")
            put(out, "script_compile_fuzz", script)
            put(out, "script_run_fuzz", script + b"\0" + case.stdin.encode("latin-1"))
            for m in re.finditer(rb"m?/((?:[^/\\\n]|\\.)+)/(i?)", script):
                put(out, "regex_fuzz", bytes([1 if m.group(2) else 0]) + m.group(1) + b"\0abc aXb 123\nfoo")
            for m in re.finditer(rb"(?:s?printf|pack|unpack)\s*\(?\s*'([^'\n]*)'\s*,([^;\n]*)", script):
                put(out, "template_fuzz", m.group(1) + b"\0" + m.group(2))
            for m in re.finditer(rb"^format[^\n]*=\n(.*?)^\.$", script, re.S | re.M):
                put(out, "format_fuzz", m.group(1))


main()
