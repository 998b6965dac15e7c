#!/usr/bin/env bash
# Start-up as a person sees it: the time from starting build/corvane in a real terminal (tmux
# at 80x25) until the main menu's title shows on the screen, and the program's peak resident
# memory. Run build/startup_bench once first: it makes the full-size data directory.
#   bench/startup_tmux.sh [DATA_DIR] [RUNS]
# CORVANE_BIN names another build of the program to time (default build/corvane).
set -euo pipefail
dir=${1:-${CORVANE_BENCH_DIR:-/tmp/corvane-bench}/million}
runs=${2:-10}
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${CORVANE_BIN:-$top/build/corvane}
sock=corvane-bench-$$
rss=$(mktemp)
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -f "$rss"' EXIT
# The server and its pane exist before the clock starts, so only the program is timed.
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -e LANG=C.UTF-8 -e TERM=xterm-256color "sleep 3600"
tmux -L "$sock" set-option -g remain-on-exit on >/dev/null
# What the terminal and the polling cost alone: a command that prints the title at once.
for i in $(seq "$runs"); do
  t0=$(date +%s%N)
  tmux -L "$sock" respawn-pane -k "printf 'Personal Contact Organizer'; sleep 60"
  until tmux -L "$sock" capture-pane -p | grep -q "Personal Contact Organizer"; do :; done
  t1=$(date +%s%N)
  printf 'baseline %2d: %6.1f ms for the terminal alone\n' "$i" "$(awk "BEGIN{print ($t1 - $t0) / 1000000}")"
done
for i in $(seq "$runs"); do
  rm -f "$dir/CORVANE.LCK"
  t0=$(date +%s%N)
  tmux -L "$sock" respawn-pane -k "cd '$dir' && exec /usr/bin/time -f %M -o '$rss' '$bin'"
  until tmux -L "$sock" capture-pane -p | grep -q "Personal Contact Organizer"; do :; done
  t1=$(date +%s%N)
  tmux -L "$sock" send-keys F12
  until [ "$(tmux -L "$sock" display -p '#{pane_dead}')" = 1 ]; do sleep 0.01; done
  printf 'run %2d: %6.1f ms to the main menu, peak %s KB\n' "$i" "$(awk "BEGIN{print ($t1 - $t0) / 1000000}")" "$(cat "$rss")"
done
