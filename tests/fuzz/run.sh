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

# Signs in a log that an input did real harm, not only ran out of memory.
harm='ERROR: AddressSanitizer|ERROR: UndefinedBehaviorSanitizer|runtime error:|deadly signal|ERROR: libFuzzer: fuzz target exited'

# A run can fail on memory alone at its very end: the inputs of a long run
# pile up in one process. Such a failure counts only when one of the inputs
# it names runs out of memory (or fails otherwise) when replayed alone.
fails_alone() {  # target, log, marker of the run's start
  t=$1 log=$2 mark=$3
  inputs=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log"; \
           find "$build" -maxdepth 1 -name 'oom-*' -newer "$mark")
  [ -n "$inputs" ] || return 0  # nothing to replay: count the failure
  for input in $(printf '%s\n' $inputs | sort -u); do
    [ -f "$input" ] || continue
    if ! ASAN_OPTIONS=detect_leaks=0 "$build/$t" -rss_limit_mb=2048 -timeout=5 -detect_leaks=0 \
         "$input" >>"$log.replay" 2>&1; then
      echo "$input fails alone"
      return 0
    fi
    echo "$input replays alone clean: not counted"
  done
  return 1
}

# Whether the run ran out of memory: a single process says so in its log; in
# -fork mode the log only counts the jobs that did ("oom/timeout/crash: N/")
# and their inputs are left as oom-* files.
ran_out() {  # log, marker of the run's start
  grep -q 'out-of-memory' "$1" && return 0
  grep -Eq 'oom/timeout/crash: [1-9]' "$1" && return 0
  [ -n "$(find "$build" -maxdepth 1 -name 'oom-*' -newer "$2")" ]
}

for t in $targets; do
  echo "== $t for ${seconds}s"
  mkdir -p "$build/corpus/$t" "$build/seeds/$t"
  regressions=
  [ -d "$top/tests/fuzz/regressions/$t" ] && regressions="$top/tests/fuzz/regressions/$t"
  mark="$build/$t.start"
  : >"$mark"
  : >"$build/$t.log.replay"
  # The targets change directory, so every path is absolute; the interpreter
  # frees nothing at its end, so leaks are not looked for. An input that runs
  # for ever (an endless loop, a pattern that backtracks without end) or
  # takes all memory is the script's own doing: the per-input timeout and
  # memory limit end it, and the fuzzing goes on (-fork keeps it going); a
  # job that times out at the very end must not fail the run either.
  status=0
  ASAN_OPTIONS=detect_leaks=0 "$build/$t" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
    -fork=1 -ignore_timeouts=1 -ignore_ooms=1 -timeout_exitcode=0 \
    -detect_leaks=0 -close_fd_mask=3 -print_final_stats=0 \
    -artifact_prefix="$build/" "$build/corpus/$t" "$build/seeds/$t" $regressions 2>"$build/$t.log" \
    || status=$?
  if [ "$status" -ne 0 ]; then
    crashed=$(find "$build" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' \) -newer "$mark")
    if [ -z "$crashed" ] && ! grep -Eq "$harm" "$build/$t.log" && ran_out "$build/$t.log" "$mark" &&
       ! fails_alone "$t" "$build/$t.log" "$mark"; then
      echo "$t: out of memory only with the inputs piled up in one process"
    else
      tail -60 "$build/$t.log"
      exit 1
    fi
  fi
  tail -1 "$build/$t.log"
done
