#!/bin/sh
# Runs each fuzz target built in BUILD for SECONDS, from the seeds made from
# the script cases, the inputs of faults found and fixed before
# (tests/fuzz/regressions/TARGET/) and the corpus kept from earlier runs; stops at the first
# target that finds a fault (the input is left in BUILD as crash-*, leak-*,
# timeout-* or oom-*).
#   tests/fuzz/run.sh BUILD SECONDS [TARGET...]
set -e
build=$(cd "$1" && pwd)
seconds=$2
shift 2
top=$(cd "$(dirname "$0")/../.." && pwd)
python3 "$top/tests/fuzz/make_seeds.py" "$build/seeds"
targets=${*:-$(cd "$build" && ls *_fuzz)}
for t in $targets; do
  echo "== $t for ${seconds}s"
  mkdir -p "$build/corpus/$t" "$build/seeds/$t"
  regressions=
  [ -d "$top/tests/fuzz/regressions/$t" ] && regressions="$top/tests/fuzz/regressions/$t"
  # The targets change directory, so every path is absolute; the interpreter
  # frees nothing at its end, so leaks are not looked for. An input that runs
  # for ever (an endless loop, a pattern that backtracks without end) or
  # takes all memory is the script's own doing: the per-input timeout and
  # memory limit end it, and the fuzzing goes on (-fork keeps it going); a
  # job that times out at the very end must not fail the run either.
  ASAN_OPTIONS=detect_leaks=0 "$build/$t" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
    -fork=1 -ignore_timeouts=1 -ignore_ooms=1 -timeout_exitcode=0 \
    -detect_leaks=0 -close_fd_mask=3 -print_final_stats=0 \
    -artifact_prefix="$build/" "$build/corpus/$t" "$build/seeds/$t" $regressions 2>"$build/$t.log" \
    || { tail -60 "$build/$t.log"; exit 1; }
  tail -1 "$build/$t.log"
done
