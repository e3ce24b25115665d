#!/usr/bin/env bash
# Measures what QuillBeam costs while it sits on the idle main menu with a
# queue of entries none of which is due: the CPU share and the wake-ups per
# second (voluntary context switches). The queue lives in memory only, so it
# is filled the way an operator fills it: memos to "all" of a 50-user
# directory, queued through the QUEUE screen, driven through tmux.
# Usage: bench/idle_cpu.sh [seconds] [entries] (defaults 20 and 200; entries
# in steps of 50). Needs build/quillbeam, build/pagersim and tmux.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
entries="${2:-200}"
work="$(mktemp -d)"
session="qb-bench-$$"
tm() { tmux -L "$session" "$@"; }  # a tmux server of the benchmark's own
sim=""
trap 'tm kill-server 2>/dev/null || true; [ -z "$sim" ] || kill "$sim" 2>/dev/null; rm -rf "$work"' EXIT

printf 'Bench Owner\r\nBench Co\r\n1 Bench St\r\nBench, BC 00000\r\n555-0000\r\n' >"$work/NAME.IDX"
for i in $(seq -w 1 50); do printf 'User ? N%s 55500%s 3\r\n' "$i" "$i"; done >"$work/USER.IDX"
# The simulator's modem on COM1, so the serial line is watched as in real use.
(cd "$work" && exec "$top/build/pagersim" --link ./COM1 >/dev/null 2>&1) &
sim=$!
for _ in $(seq 50); do [ -e "$work/COM1" ] && break; sleep 0.1; done

keys() { tm send-keys -t "$session" "$@"; }
text() { tm send-keys -t "$session" -l "$1"; }
wait_text() {
  for _ in $(seq 200); do
    tm capture-pane -p -t "$session" | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "bench: timed out waiting for '$1'" >&2
  tm capture-pane -p -t "$session" >&2
  exit 1
}

# One memo to all 50 users, queued for the last minute of 2089: never due.
queue_memo_to_all() {
  keys F1; wait_text "TO:"
  text all; keys Enter; keys Enter; wait_text "From:"
  keys Enter; wait_text "Type Control-Z"
  text "not due for a long while"; keys C-z; wait_text "Clear"
  keys F6; wait_text "Q Del"
  keys F1; wait_text "Enter date"
  text 12/31/89; keys Enter; wait_text "Enter time"
  text "11:59 pm"; keys Enter; wait_text "Make all entries"
  text y; wait_text "Messages Queued"
  keys F4; wait_text "Clear"
  keys F7; wait_text "MAIN:"
}

tm new-session -d -s "$session" -x 80 -y 25 -c "$work" "$top/build/quillbeam"
wait_text "Strike any key"; text a
wait_text "The keys:"; text b
wait_text "MAIN:"
for _ in $(seq $((entries / 50))); do queue_memo_to_all; done
keys F5; wait_text "Strike Enter key"
if [ "$entries" -ge 23 ] && ! tm capture-pane -p -t "$session" | sed -n 23p | grep -q "User"; then
  echo "bench: the queue list does not show the entries" >&2
  exit 1
fi
keys Enter; wait_text "MAIN:"
sleep 1

pid="$(tm list-panes -t "$session" -F '#{pane_pid}')"
# The CPU time in nanoseconds (the first field of schedstat): the ticks of
# /proc/PID/stat count in hundredths of a second, too coarse for an idle program.
cpu_ns() { awk '{print $1}' "/proc/$pid/schedstat"; }
switches() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/status"; }
c0="$(cpu_ns)"; s0="$(switches)"
sleep "$seconds"
c1="$(cpu_ns)"; s1="$(switches)"
awk -v c="$((c1 - c0))" -v w="$((s1 - s0))" -v s="$seconds" -v n="$entries" \
  'BEGIN { printf "idle main menu, %d queued entries none due: %.4f s of CPU in %d s = %.4f%% of one core; %.1f wake-ups per second\n", n, c / 1e9, s, 100 * c / 1e9 / s, w / s }'
keys F6
