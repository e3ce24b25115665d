#!/usr/bin/env bash
# quillbeam send from a script: 20 pages of 100 characters to 20 Alpha users
# on one call at 9600 baud through pagersim with line pacing, the time a page
# took against the wire time of its bytes (the same ratio as
# paging_throughput.sh gives for the full-screen program's Send).
# Usage: bench/send_throughput.sh [pages] [length] [baud]. Builds into build/.
# pagersim paces what it sends; line_pacer.py carries the program's bytes to it
# as a UART at the line speed would. The time a page takes is the interval
# between the pages that pagersim recorded. A pseudo-terminal does not tell
# the program when its bytes have crossed (it has no transmitter to ask), so
# the speed must carry a block within the host's two seconds: 2400 baud and up.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
pages="${1:-20}"
length="${2:-100}"
baud="${3:-9600}"
cmake -S "$top" -B "$top/build" -G Ninja >/dev/null
cmake --build "$top/build" -j2 --target quillbeam pagersim >/dev/null

work="$(mktemp -d /tmp/quillbeam-send-bench-XXXXXX)"
simulator=""
pacer=""
cleanup() {
  for pid in $pacer $simulator; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
mkdir locks
printf ' %s 7 1 EVEN Com1 5551234 TONE 2 55 3 30 3 4 White Red Yes No 31 0 0 0 0 PAGER C: \x80  LPT1 LPT1' "$baud" >COMM.IDX
: >USER.IDX
for i in $(seq 0 $((pages - 1))); do
  printf 'User%d ? Bench %d 3\r\n' "$i" $((5550100 + i)) >>USER.IDX
done
"$top/build/pagersim" --link ./SIM --pace --record pages.jsonl 2>/dev/null &
simulator=$!
for _ in $(seq 250); do [ -e SIM ] && break; sleep 0.02; done
python3 "$top/bench/line_pacer.py" "$baud" ./SIM ./COM1 &
pacer=$!
for _ in $(seq 250); do [ -e COM1 ] && break; sleep 0.02; done

text="$(head -c "$length" /dev/zero | tr '\0' M)"
start=$(date +%s.%N)
QUILLBEAM_LOCK_DIR="$work/locks" "$top/build/quillbeam" send -q all -m "$text" >outcomes.txt || true
end=$(date +%s.%N)

python3 - "$pages" "$length" "$baud" "$start" "$end" <<'PY'
import json, sys
pages, length, baud = map(int, sys.argv[1:4])
total = float(sys.argv[5]) - float(sys.argv[4])
sent = sum(1 for line in open("outcomes.txt") if line.rstrip("\n").endswith("\tsent"))
def seconds(stamp):
    h, m, s = stamp.split("T")[1].rstrip("Z").split(":")
    return int(h) * 3600 + int(m) * 60 + float(s)
times = [seconds(json.loads(line)["time"]) for line in open("pages.jsonl") if line.strip()]
if len(times) != pages or sent != pages or pages < 2:
    print("%5d baud: %d of %d pages recorded, %d sent" % (baud, len(times), pages, sent))
    sys.exit(1)
# A block: STX, 7-digit pager, CR, text, CR, ETX, 3 checksum characters, CR;
# the reply ACK CR. Ten bits a character.
block = 1 + 7 + 1 + length + 1 + 1 + 3 + 1
wire = (block + 2) * 10.0 / baud
per_page = (times[-1] - times[0]) / (pages - 1)
print("%5d baud: quillbeam send, %d pages of %d characters on one call in %.1f s (with modem reset, dial and logon)"
      % (baud, pages, length, total))
print("            %.3f s a page; its bytes take %.3f s on the wire (%d block + 2 reply bytes): %.3f x"
      % (per_page, wire, block, per_page / wire))
PY
