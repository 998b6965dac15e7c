#!/usr/bin/env bash
# How long ./run takes on a built tree before the program starts: N runs of ./run DIR with
# stdin from /dev/null (the program then refuses at once, as it needs a terminal), less the
# same refusal by build/corvane started directly. The first run is a warm-up that builds
# whatever is out of date, so a tree someone is editing is timed only once it is current.
#   bench/run_startup.sh [RUNS]
set -euo pipefail
runs=${1:-20}
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$top/run" "$dir" </dev/null >/dev/null 2>&1 || true

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
time_runs() {  # time_runs COMMAND...: one line per run, milliseconds
  local i t0 t1
  for i in $(seq "$runs"); do
    t0=$(date +%s%N)
    "$@" </dev/null >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    awk "BEGIN { print ($t1 - $t0) / 1000000 }"
  done
}

program=$(cd "$dir" && time_runs "$top/build/corvane" | median)
script=$(time_runs "$top/run" "$dir" | median)
printf 'program alone (refusing):   %6.1f ms median of %d\n' "$program" "$runs"
printf './run DIR (same refusal):   %6.1f ms median of %d\n' "$script" "$runs"
printf './run before the program:   %6.1f ms\n' "$(awk "BEGIN { print $script - $program }")"
