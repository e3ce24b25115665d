#!/usr/bin/env bash
# Pages through the WCTP carrier, one session, over HTTPS on loopback, to the tests' own
# carrier (tests/e2e/wctp_server.py): 20 pages of 100 characters by default;
# the whole time, the time per page, the connections the carrier saw and the
# driver's peak memory. Usage: bench/wctp_throughput.sh [pages] [length].
# Builds into build/.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
pages="${1:-20}"
length="${2:-100}"
cmake -S "$top" -B "$top/build" -G Ninja >/dev/null
cmake --build "$top/build" -j2 --target wctp_bench >/dev/null
work="$(mktemp -d /tmp/qb-wctp-bench-XXXXXX)"
server=""
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
/usr/bin/python3 -c "import sys; sys.path.insert(0, '$top/tests/e2e'); import wctp_server; wctp_server.make_certificates('$work')"
/usr/bin/python3 "$top/tests/e2e/wctp_server.py" --pages "$work/pages.jsonl" --ready-file "$work/port" \
    --cert "$work/server.pem" --key "$work/server.key" --lifetime 600 &
server=$!
for _ in $(seq 200); do [ -f "$work/port" ] && break; sleep 0.05; done
/usr/bin/time -v -o "$work/time" \
    "$top/build/wctp_bench" "https://127.0.0.1:$(cat "$work/port")/wctp" "$work/ca.pem" "$pages" "$length"
grep -E "Maximum resident|Elapsed|User time|System time" "$work/time"
echo "connections the carrier saw: $(grep -o '"connection": [0-9]*' "$work/pages.jsonl" | sort -u | wc -l)"
