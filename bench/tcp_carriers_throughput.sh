#!/usr/bin/env bash
# Pages on one connection over loopback by the carriers over TCP: SNPP to the
# tests' SNPP peer (tests/e2e/snpp_peer.pl, Net::SNPP::Server) and TAP over
# TCP to pagersim's host: 20 pages of 100 characters by default; the whole
# send's time (connection, logon and end included) and the time per page.
# The modem route for comparison: bench/paging_throughput.sh.
# Usage: bench/tcp_carriers_throughput.sh [pages] [length]. Builds into build/.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
pages="${1:-20}"
length="${2:-100}"
cmake -S "$top" -B "$top/build" -G Ninja >/dev/null
cmake --build "$top/build" -j2 --target tcp_carriers_bench pagersim >/dev/null
work="$(mktemp -d /tmp/qb-tcp-bench-XXXXXX)"
peer=""
sim=""
cleanup() {
    [ -n "$peer" ] && kill "$peer" 2>/dev/null
    [ -n "$sim" ] && kill "$sim" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
/usr/bin/perl "$top/tests/e2e/snpp_peer.pl" --record "$work/snpp.jsonl" --seconds 300 >"$work/peer.log" 2>&1 &
peer=$!
"$top/build/pagersim" --tap-listen 127.0.0.1:0 --record "$work/tap.jsonl" >"$work/sim.log" 2>&1 &
sim=$!
port_of() {  # waits up to 10 s for the pattern's port in the log
    for _ in $(seq 200); do
        p="$(sed -n "s/.*$2 127\.0\.0\.1:\([0-9]*\).*/\1/p" "$1" | head -1)"
        [ -n "$p" ] && { echo "$p"; return; }
        sleep 0.05
    done
    echo "no port in $1" >&2
    exit 1
}
"$top/build/tcp_carriers_bench" snpp "$(port_of "$work/peer.log" 'listening on')" "$pages" "$length"
"$top/build/tcp_carriers_bench" tap "$(port_of "$work/sim.log" 'tap on')" "$pages" "$length"
echo "recorded: snpp $(wc -l <"$work/snpp.jsonl"), tap $(wc -l <"$work/tap.jsonl")"
