#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) in a clang tree of their own and runs each for SECONDS
# (default 10; the data file target, the slowest by far, for three times that, beside the
# others on a second core). Fails when a target finds a crash, a sanitizer report or a broken
# invariant; the input that did it is left in build-fuzz/artifacts/TARGET/.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]      TARGET: help_file pictures key_decoder data_open
#                                              vcard ical
#
# Run by hand (./test only replays the seeds, in tests/fuzz). For a long hunt give more
# (scripts/fuzz.sh 3600). Inputs that found new paths are kept in build-fuzz/corpus/TARGET/
# and used again by the next run; the seeds are fuzz/corpus/TARGET/. Replay one input:
# build-fuzz/fuzz/fuzz_TARGET FILE. The tree is build-fuzz, or CORVANE_FUZZ_BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; }
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
seconds=${1:-10}
[[ "$seconds" =~ ^[0-9]+$ ]] || { usage >&2; exit 2; }
shift $(($# > 0 ? 1 : 0))
all_targets="help_file pictures key_decoder data_open vcard ical"
targets=${*:-$all_targets}
for t in $targets; do
  [[ " $all_targets " == *" $t "* ]] || { echo "fuzz.sh: no target $t" >&2; exit 2; }
done

# libFuzzer comes with clang's runtime libraries (scripts/deps.sh lists both packages).
probe=$(mktemp -d "${TMPDIR:-/tmp}/corvane-fuzz-probe.XXXXXX")
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
  >"$probe/log" 2>&1; then
  cat "$probe/log" >&2
  echo "fuzz.sh: clang++ cannot build a libFuzzer target. Install clang with:" >&2
  echo "  sudo apt-get install -y clang libclang-rt-dev" >&2
  exit 1
fi

build=${CORVANE_FUZZ_BUILD_DIR:-build-fuzz}
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCORVANE_FUZZ=ON -DCORVANE_TESTS=OFF \
    -DCORVANE_BENCH=OFF >&2
fi
cmake --build "$build" --target fuzzers >&2

# run TARGET SECONDS: one target, its log kept; the exit status is libFuzzer's.
run() {
  local t=$1 s=$2
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  "$build/fuzz/fuzz_$t" -max_total_time="$s" -timeout=5 -rss_limit_mb=1024 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" \
    "$build/corpus/$t" "fuzz/corpus/$t" >"$build/artifacts/$t.log" 2>&1
}
report() {  # report TARGET STATUS
  local t=$1 status=$2 runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/artifacts/$t.log")
  if [ "$status" -eq 0 ]; then
    echo "fuzz $t: ${runs:-?} runs, no failure"
  else
    tail -n 40 "$build/artifacts/$t.log" >&2
    echo "fuzz $t: FAILED after ${runs:-?} runs; input in $build/artifacts/$t/" >&2
  fi
}

failed=0
slow="" quick=""
for t in $targets; do
  if [ "$t" = data_open ]; then slow=$t; else quick="$quick $t"; fi
done
slow_pid=""
if [ -n "$slow" ]; then
  run "$slow" $((seconds * 3)) &
  slow_pid=$!
fi
for t in $quick; do
  status=0
  run "$t" "$seconds" || status=$?
  report "$t" "$status"
  [ "$status" -eq 0 ] || failed=1
done
if [ -n "$slow_pid" ]; then
  status=0
  wait "$slow_pid" || status=$?
  report "$slow" "$status"
  [ "$status" -eq 0 ] || failed=1
fi
exit "$failed"
