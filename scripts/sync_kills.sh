#!/bin/sh
# Kills corvprt sync with SIGKILL at random moments of a sync that has every rule to apply
# (changed, new and deleted on both sides, changed on both; for the calendar, runs moved to
# other slots too), then syncs again and checks both sides against the model: every item
# there once, the losing versions in their notes, and a further sync changing nothing:
# scripts/sync_kills.sh [KILLS [ITEMS [BUILD_DIR]]] (KILLS default 100, ITEMS default 3000:
# contacts, and days of one appointment and one to-do each; CORVANE_SYNC_SEED=N repeats a
# run). ./test runs the same tests with 20 kills of 300.
set -eu
kills=${1:-100}
items=${2:-3000}
build=${3:-$(dirname "$0")/../build}
test_bin="$build/test_corvprt"
if [ ! -x "$test_bin" ] || [ ! -x "$build/corvprt" ]; then
  echo "sync_kills: build $build first (cmake --build $build --target testable)" >&2
  exit 2
fi
CORVANE_SYNC_KILLS=$kills CORVANE_SYNC_CARDS=$items CORVANE_SYNC_DAYS=$items "$test_bin" \
  --gtest_filter='CorvprtSync.KilledAtRandomMomentsThenSyncedAgainBothSidesAgreeWithTheModel:CorvprtSyncCalendar.KilledAtRandomMomentsThenSyncedAgainBothSidesAgreeWithTheModel' \
  --gtest_brief=1 | grep -v '^Running main'
