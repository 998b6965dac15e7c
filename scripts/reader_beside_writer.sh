#!/bin/sh
# Runs corvprt's reports and exports many times beside a writer that renames a contact back
# and forth across the name order, and counts the runs that listed that contact twice or not
# at all: scripts/reader_beside_writer.sh [RUNS [BUILD_DIR]] (RUNS default 2000). ./test runs
# the same test with a few runs.
set -eu
runs=${1:-2000}
build=${2:-$(dirname "$0")/../build}
test_bin="$build/test_corvprt"
if [ ! -x "$test_bin" ] || [ ! -x "$build/corvprt" ]; then
  echo "reader_beside_writer: build $build first (cmake --build $build --target testable)" >&2
  exit 2
fi
CORVANE_TORN_RUNS=$runs "$test_bin" --gtest_filter='CorvprtBesideAWriter.*' --gtest_brief=1 |
  grep -v '^Running main'
