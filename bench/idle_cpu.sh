#!/usr/bin/env bash
# Measures the CPU that QuillBeam uses while it sits on the idle main menu.
# Usage: bench/idle_cpu.sh [seconds] (default 20). Needs build/quillbeam, build/pagersim and tmux.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
work="$(mktemp -d)"
session="qb-bench-$$"
tm() { tmux -L "$session" "$@"; }  # a tmux server of the benchmark's own
sim=""
trap 'tm kill-server 2>/dev/null || true; [ -z "$sim" ] || kill "$sim" 2>/dev/null; rm -rf "$work"' EXIT

printf 'Bench Owner\r\nBench Co\r\n1 Bench St\r\nBench, BC 00000\r\n555-0000\r\n' >"$work/NAME.IDX"
# The simulator's modem on COM1, so the serial line is watched as in real use.
(cd "$work" && exec "$top/build/pagersim" --link ./COM1 >/dev/null 2>&1) &
sim=$!
for _ in $(seq 50); do [ -e "$work/COM1" ] && break; sleep 0.1; done
tm new-session -d -s "$session" -x 80 -y 25 -c "$work" "$top/build/quillbeam"
sleep 6                                  # the title box stays five seconds
tm send-keys -t "$session" a; sleep 0.5
tm send-keys -t "$session" b; sleep 1  # past the two welcome pages
pid="$(tm list-panes -t "$session" -F '#{pane_pid}')"
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz="$(getconf CLK_TCK)"
before="$(ticks)"
sleep "$seconds"
after="$(ticks)"
awk -v t="$((after - before))" -v hz="$hz" -v s="$seconds" \
  'BEGIN { printf "idle main menu: %.2f s of CPU in %d s = %.3f%% of one core\n", t / hz, s, 100 * t / hz / s }'
tm send-keys -t "$session" F6
