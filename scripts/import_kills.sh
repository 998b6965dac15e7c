#!/bin/sh
# Kills corvprt import at random moments of its writing, each time followed by corvprt agenda
# as a scheduler would run it, and counts the agendas that failed and the kills that left a
# journal only a writer can play back: scripts/import_kills.sh [KILLS [CARDS [BUILD_DIR]]]
# (KILLS default 100; CARDS per import default 30000, enough to spill into the files before
# the commit). ./test runs the same test with a few kills of small imports.
set -eu
kills=${1:-100}
cards=${2:-30000}
build=${3:-$(dirname "$0")/../build}
test_bin="$build/test_corvprt"
if [ ! -x "$test_bin" ] || [ ! -x "$build/corvprt" ]; then
  echo "import_kills: build $build first (cmake --build $build --target testable)" >&2
  exit 2
fi
CORVANE_IMPORT_KILLS=$kills CORVANE_IMPORT_CARDS=$cards "$test_bin" \
  --gtest_filter='CorvprtUnfinishedWrite.AnAgendaAfterEachKilledImportSucceeds' --gtest_brief=1 |
  grep -v '^Running main'
