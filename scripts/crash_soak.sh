#!/bin/sh
# Kills Corvane at random moments many times over, with fresh random sequences, beyond what
# the test suite runs: scripts/crash_soak.sh [KILLS [ROUNDS [BUILD_DIR]]]
# Each round is one run of the kill test (KILLS kills, default 500) with a seed of its own
# (ROUNDS, default 4); the first failing round stops the soak and names its seed, which
# CORVANE_CRASH_SEED=<seed> CORVANE_CRASH_KILLS=<kills> build/test_e2e
# --gtest_filter=CrashE2E.Random* runs again.
set -eu
kills=${1:-500}
rounds=${2:-4}
build=${3:-$(dirname "$0")/../build}
test_bin="$build/test_e2e"
if [ ! -x "$test_bin" ]; then
  echo "crash_soak: $test_bin is not built (cmake --build $build --target test_e2e corvane)" >&2
  exit 2
fi
round=1
total=0
while [ "$round" -le "$rounds" ]; do
  seed=$(od -An -N2 -tu2 /dev/urandom | tr -d ' ')
  echo "round $round of $rounds: $kills kills, seed $seed"
  if ! CORVANE_CRASH_KILLS=$kills CORVANE_CRASH_SEED=$seed "$test_bin" \
      --gtest_filter='CrashE2E.RandomKills*' --gtest_brief=1 | grep -v '^Running main'; then
    echo "crash_soak: round $round failed; again with CORVANE_CRASH_SEED=$seed" >&2
    exit 1
  fi
  total=$((total + kills))
  round=$((round + 1))
done
echo "crash_soak: $total kills in $rounds rounds, no failure"
