#!/usr/bin/env python3
"""Checks tests/fuzz/run.sh against stand-in fuzz targets: a run that ends on
memory alone, whose input replays clean by itself, passes; one whose input
also fails alone, and any crash, fail the run.

    python3 tests/fuzz_run_test.py
"""

import os
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUN = os.path.join(SOURCE, "tests", "fuzz", "run.sh")

# The stand-in: a fuzzing run (-max_total_time=...) ends as FAKE_RUN says,
# leaving its input where -artifact_prefix points; a replay of one input
# ends as FAKE_REPLAY says.
TARGET = r"""#!/bin/sh
prefix=
for a in "$@"; do
  case $a in -artifact_prefix=*) prefix=${a#-artifact_prefix=} ;; esac
done
case " $* " in
*-max_total_time=*)
  case $FAKE_RUN in
  ok) echo "Done 100 runs in 1 second(s)" >&2; exit 0 ;;
  oom)
    echo x > "${prefix}oom-0123"
    echo "==7== ERROR: libFuzzer: out-of-memory (used: 2100Mb; exceeds: 2048Mb)" >&2
    echo "Test unit written to ${prefix}oom-0123" >&2
    exit 1 ;;
  forked)
    # -fork mode: the jobs' own logs are elsewhere; the run's log counts them.
    # A job's input is written a while after the run started.
    sleep 0.1
    echo x > "${prefix}oom-89ab"
    echo "#388166: cov: 4060 ft: 8039 corp: 1184 exec/s 646 oom/timeout/crash: 3/29/0 time: 617s job: 33" >&2
    echo "INFO: exiting: 71 time: 617s" >&2
    exit 71 ;;
  crash)
    echo x > "${prefix}crash-4567"
    echo "==7==ERROR: AddressSanitizer: heap-use-after-free" >&2
    echo "==7== ERROR: libFuzzer: out-of-memory (used: 2100Mb; exceeds: 2048Mb)" >&2
    echo "Test unit written to ${prefix}crash-4567" >&2
    exit 1 ;;
  esac ;;
*)
  [ "$FAKE_REPLAY" = clean ] && exit 0
  echo "==8== ERROR: libFuzzer: out-of-memory (used: 2100Mb; exceeds: 2048Mb)" >&2
  exit 1 ;;
esac
"""

CASES = [
    # name, FAKE_RUN, FAKE_REPLAY, expected exit status 0?
    ("a clean run passes", "ok", "clean", True),
    ("memory at the end, clean alone: not counted", "oom", "clean", True),
    ("memory at the end, and alone too: counted", "oom", "fails", False),
    ("forked jobs out of memory, clean alone: not counted", "forked", "clean", True),
    ("forked jobs out of memory, and alone too: counted", "forked", "fails", False),
    ("a crash fails whatever a replay does", "crash", "clean", False),
]


def main():
    failed = 0
    for name, run, replay, passes in CASES:
        with tempfile.TemporaryDirectory() as build:
            target = os.path.join(build, "stand_in_fuzz")
            with open(target, "w") as f:
                f.write(TARGET)
            os.chmod(target, 0o755)
            env = dict(os.environ, FAKE_RUN=run, FAKE_REPLAY=replay)
            p = subprocess.run(["sh", RUN, build, "1", "stand_in_fuzz"], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            ok = (p.returncode == 0) == passes
            print(("ok   " if ok else "FAIL ") + name)
            if not ok:
                failed += 1
                print(p.stdout)
    print(f"{len(CASES) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
