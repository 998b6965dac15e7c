#!/usr/bin/env bash
# The long run of the key fuzzer: random key sequences typed into the whole program, each
# one backed out to the main menu and followed by a check of the files, under AddressSanitizer
# and UBSan, for SECONDS (default 600) from SEED (default: taken from the clock, and printed).
#
#   scripts/key_fuzz.sh [SECONDS] [SEED]
#
# Builds test_reliability in the sanitizer tree (build-asan, or CORVANE_BUILD_DIR) when
# needed. A failure prints its seed, round and keys; replay it with
#   CORVANE_KEY_FUZZ_SEED=S CORVANE_KEY_FUZZ_ROUND=R scripts/key_fuzz.sh 60
# (the round from its start) or, for one sequence in a fresh directory,
#   CORVANE_KEY_FUZZ_KEYS=257,262,... scripts/key_fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; }
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
seconds=${1:-600}
seed=${2:-${CORVANE_KEY_FUZZ_SEED:-$(date +%s)}}
[[ "$seconds" =~ ^[0-9]+$ && "$seed" =~ ^[0-9]+$ ]] || { usage >&2; exit 2; }

build=${CORVANE_BUILD_DIR:-build-asan}
mkdir -p "$build"
if [ ! -f "$build/build.ninja" ]; then
  flock "$build/.key_fuzz.lock" cmake -S . -B "$build" -G Ninja -DCORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCORVANE_BENCH=OFF -DCORVANE_TESTS=ON >&2
fi
# Runs started side by side (several seeds at once) take turns at building.
flock "$build/.key_fuzz.lock" cmake --build "$build" --target test_reliability control_file helpfile >&2

log=$(mktemp "${TMPDIR:-/tmp}/corvane-key-fuzz.XXXXXX")
trap 'rm -f "$log"' EXIT
echo "key fuzz: $seconds s from seed $seed ($build/test_reliability)"
status=0
(
  cd "$build"
  CORVANE_KEY_FUZZ_SECONDS=$seconds CORVANE_KEY_FUZZ_SEED=$seed CORVANE_KEY_FUZZ_LOG=$log \
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
    ./test_reliability --gtest_filter='KeyFuzz.RandomKeys*' --gtest_brief=1
) || status=$?
if [ "$status" -ne 0 ] && [ -s "$log" ]; then
  # A crash ends the process before the test can print what it typed.
  echo "key fuzz FAILED (status $status); the sequence being typed:" >&2
  cat "$log" >&2
fi
exit "$status"
