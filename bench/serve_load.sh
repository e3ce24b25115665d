#!/usr/bin/env bash
# The SNPP gateway under load: CLIENTS SNPP clients at once (50 by default),
# each sending PAGES pages (4) one SEND after the other, through
# `quillbeam serve` to pagersim (a) by TAP over TCP (carriers.conf's
# tap:// carrier) and (b) by the modem on a pseudo-terminal at 9600 baud
# (pagersim --pace: its answers go at the line's speed; the program's bytes
# cross the pseudo-terminal at once, and line_pacer.py, which would pace
# them, hides the hang-up from pagersim, so a second call would find the
# modem still on line). For each: pages
# per second from the first connection to the last answer, the SEND replies,
# the calls (TCP connections, dials of the host) pagersim saw, whether each
# page arrived exactly once (pagersim --record), and the gateway's peak
# memory (VmHWM). Then (c) HELD pages held a day ahead (1,000), and the
# gateway's peak memory while it takes them and after a restart that loads
# them. The gateway takes 32 connections at once: the clients past that are
# told 421 and come again a moment later (counted as "greeting 421").
# Usage: bench/serve_load.sh [clients] [pages] [held]. Builds into build/.
#
# Measured 2026-12-16 on the shared 2-core build machine (RelWithDebInfo, other
# builds running), 50 clients x 4 pages, 1,000 held:
#   TAP over TCP:  200 pages in 0.4 s, 526 pages/s; 200 x 250; 3 TCP sessions;
#                  each page once; gateway peak RSS 10.6 MB
#   modem 9600:    200 pages in 12.2 s, 16.4 pages/s; 200 x 250; 2 calls;
#                  each page once; gateway peak RSS 10.7 MB
#   HOLD:          1,000 held in 12.5 s; peak RSS 10.8 MB taking them, 10.8 MB
#                  after a restart that loads them
# (an earlier run: TCP 351 pages/s, 8 sessions; the counts vary with how the
# clients' SENDs fall against the pages in flight).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
clients="${1:-50}"
pages="${2:-4}"
held="${3:-1000}"
baud=9600
cmake -S "$top" -B "$top/build" -G Ninja >/dev/null
cmake --build "$top/build" -j2 --target quillbeam pagersim >/dev/null

work="$(mktemp -d /tmp/qb-serve-load-XXXXXX)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

first=5550100
users=50 # the directory's limit: page n of the run goes to user n % 50, with the text "load page n"
total=$((clients * pages))
data_directory() {
    mkdir -p "$1/locks"
    printf ' %s 7 1 EVEN Com1 5551234 TONE 2 55 3 30 3 4 White Red Yes No 31 0 0 0 0 PAGER C: \x80  LPT1 LPT1' \
        "$baud" >"$1/COMM.IDX"
    : >"$1/USER.IDX"
    for i in $(seq 0 $((users - 1))); do printf 'User%d ? Load %d 3\r\n' "$i" $((first + i)) >>"$1/USER.IDX"; done
}
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_for() {  # waits up to 20 s for the pattern in the file
    for _ in $(seq 400); do grep -q "$2" "$1" 2>/dev/null && return; sleep 0.05; done
    echo "no \"$2\" in $1" >&2
    exit 1
}
gateway=""
start_gateway() {  # directory port
    QUILLBEAM_LOCK_DIR="$1/locks" "$top/build/quillbeam" serve -d "$1" --listen "127.0.0.1:$2" 2>>"$1/gateway.log" &
    gateway=$!
    pids+=("$gateway")
    wait_for "$1/gateway.log" "gateway listening"
}
peak_kb() { sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$gateway/status"; }
stop_gateway() {
    kill -TERM "$gateway"
    wait "$gateway" || true
}
# Each page of the run recorded exactly once: "N of N once" or what is wrong.
once() {
    python3 - "$1" "$first" "$total" "$users" <<'PY'
import collections, json, sys
path, first, total, users = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
seen = collections.Counter((p["pager"], p["text"]) for p in map(json.loads, open(path)) if p)
expected = {(str(first + n % users), "load page %d" % n) for n in range(total)}
twice = sum(1 for key, count in seen.items() if count > 1)
missing = len(expected - set(seen))
extra = len(set(seen) - expected)
print("%d of %d once" % (len(expected & set(seen)) - twice, total)
      + ("" if not (twice or missing or extra) else ", %d twice, %d missing, %d foreign" % (twice, missing, extra)))
PY
}
report() {  # label directory calls seconds-and-codes
    read -r seconds codes <<<"$4"
    printf '%-22s %d clients x %d pages: %6.1f s, %6.1f pages/s; replies %s; %s calls; %s; gateway peak %s kB\n' \
        "$1" "$clients" "$pages" "$seconds" "$(python3 -c "print($total / $seconds)")" "$codes" "$3" \
        "$(once "$2/pages.jsonl")" "$5"
}

# The clients' SENDs through a gateway on DIR; PATTERN counts pagersim's calls.
send_load() { # LABEL DIR PATTERN
    local port result peak
    port="$(free_port)"
    start_gateway "$2" "$port"
    result="$(python3 "$top/bench/serve_load.py" send "$port" "$clients" "$pages" "$first" "$users")"
    peak="$(peak_kb)"
    stop_gateway
    report "$1" "$2" "$(grep -c -- "$3" "$2/sim.log")" "$result" "$peak"
}

# (a) TAP over TCP.
a="$work/tap"
data_directory "$a"
"$top/build/pagersim" --tap-listen 127.0.0.1:0 --record "$a/pages.jsonl" --trace 2>"$a/sim.log" &
pids+=($!)
wait_for "$a/sim.log" "tap on"
tap_port="$(sed -n 's/.*tap on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$a/sim.log" | head -1)"
printf 'encoder tap://127.0.0.1:%s\nroute default: encoder\n' "$tap_port" >"$a/carriers.conf"
send_load "TAP over TCP:" "$a" "tap connection from"

# (b) The modem at 9600 baud.
b="$work/modem"
data_directory "$b"
(cd "$b" && exec "$top/build/pagersim" --link ./COM1 --pace --record pages.jsonl --trace 2>sim.log) &
pids+=($!)
wait_for "$b/sim.log" "modem on"
send_load "Modem at $baud baud:" "$b" "-- dialling"

# (c) Held pages.
c="$work/held"
held_clients=50
data_directory "$c"
port="$(free_port)"
start_gateway "$c" "$port"
result="$(python3 "$top/bench/serve_load.py" hold "$port" "$held_clients" $((held / held_clients)) "$first" "$users")"
peak="$(peak_kb)"
stop_gateway
start_gateway "$c" "$port"
sleep 3
restarted="$(peak_kb)"
stop_gateway
printf 'HOLD:                  %s pages held in %s s (replies %s), %s in the spool; gateway peak %s kB taking them, %s kB after a restart that loads them\n' \
    "$held" "${result%% *}" "${result#* }" "$(find "$c/spool" -name '*.held' | wc -l)" "$peak" "$restarted"
