#!/usr/bin/env bash
# Installs the dependencies, builds QuillBeam and starts it in this terminal.
#
#   scripts/start.sh [DIR]
#
# QuillBeam keeps its files in DIR (default: ./run). A new DIR is filled with a
# demo: owner lines, a few users and a group, settings that dial the simulator,
# and a plain file LPT1 that collects the printouts. Unless DIR holds a COM1
# link to a real modem (ln -s /dev/ttyUSB0 DIR/COM1), the modem and
# paging-host simulator answers on DIR/COM1, and the pages it received in this
# run are listed when QuillBeam ends; so is where this run's printouts went.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh" --run
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j "$(nproc)" --target quillbeam pagersim

data="$(mkdir -p "${1:-$top/run}" && cd "${1:-$top/run}" && pwd)"
cd "$data"

if [ ! -e NAME.IDX ]; then
  printf '%s\r\n' "Pat Smith" "Acme Paging Demo" "1 Main Street" "Springfield, IL 62701" "555-0100" >NAME.IDX
  printf '%s\r\n' "Ann ? Lee 5550001 3" "John Q Public 5550002 3" "Maria ? Garcia 5550003 2" \
    "Tom ? Baker 5550004 1" >USER.IDX
  printf '%s\r\n' "~Oncall" "Ann Lee" "John Q Public" >group.idx
  # 1200 baud, 7 data bits, even parity: the classic line of a paging host.
  printf '%s' " 1200 7 1 EVEN COM1 555-1234 TONE 2 55 3 30 3 4 WHITE BLUE Yes No 31 0 0 0 0 PAGER C: " \
    $'\x80' "  LPT1 LPT1" >COMM.IDX
  : >LPT1  # the printer port: a plain file here collects the printouts
fi

simulator=""
# Stops the simulator this run started and removes its COM1 link, whichever
# way the script ends.
stop_simulator() {
  [ -n "$simulator" ] || return 0
  trap '' HUP INT TERM  # a second signal must not cut the clean-up short
  kill "$simulator" 2>/dev/null || true
  wait "$simulator" 2>/dev/null || true
  if [[ "$(readlink COM1 2>/dev/null || true)" == /dev/pts/* ]]; then rm -f COM1; fi
  simulator=""
}
trap stop_simulator EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The pages of this run: those recorded after the lines already in pages.jsonl.
print_pages() {
  python3 - "$1" <<'PY'
import json, sys
skip = int(sys.argv[1])
try:
    with open("pages.jsonl") as f:
        lines = [line for line in f if line.strip()][skip:]
except FileNotFoundError:
    lines = []
pages = [json.loads(line) for line in lines]
print("Pages the simulator received in this run:")
if not pages:
    print("  none")
else:
    print("  %-16s %-8s %s" % ("Pager", "Type", "Text"))
    for p in pages:
        print("  %-16s %-8s %s" % (p.get("pager", ""), p.get("type", ""), p.get("text", "")))
PY
}

# The print spooler's destination when `lp` would take the printouts (as
# QuillBeam decides: LPDEST, PRINTER, else the scheduler's default); empty
# when they go to the printer port.
spooler_destination() {
  command -v lp >/dev/null || return 0
  if [ -n "${LPDEST:-}" ]; then echo "$LPDEST"; return 0; fi
  if [ -n "${PRINTER:-}" ]; then echo "$PRINTER"; return 0; fi
  LC_ALL=C lpstat -d 2>/dev/null | sed -n 's/^.*default destination: *//p' || true
}

# Where this run's printouts went: the spooler, or the LPT1 file and how many
# it gained (each printout ends in a form feed).
print_printouts() {
  local destination="$1" before="$2"
  if [ -n "$destination" ]; then
    echo "Printouts of this run went to the print spooler's destination \"$destination\" (lpstat -o lists its jobs)."
  elif [ -f LPT1 ]; then
    local count
    count="$(tail -c +"$((before + 1))" LPT1 | tr -cd '\f' | wc -c)"
    if [ "$count" -gt 0 ]; then
      echo "Printouts of this run: $count, at the end of $data/LPT1"
    else
      echo "Printouts of this run: none (they go to $data/LPT1)"
    fi
  fi
}

if [[ "$(readlink COM1 2>/dev/null || true)" == /dev/pts/* ]]; then
  rm -f COM1  # a simulator's link left behind
fi
earlier_pages=0
if [ ! -e COM1 ]; then
  [ ! -f pages.jsonl ] || earlier_pages="$(grep -c . pages.jsonl || true)"
  "$top/build/pagersim" --link ./COM1 --host-number 5551234 --pace --record pages.jsonl 2>pagersim.log &
  simulator=$!
  for _ in $(seq 50); do [ -e COM1 ] && break; sleep 0.1; done
fi

destination="$(spooler_destination)"
printed_before=0
[ ! -f LPT1 ] || printed_before="$(stat -c %s LPT1)"

status=0
"$top/build/quillbeam" || status=$?

if [ -n "$simulator" ]; then
  stop_simulator
  print_pages "$earlier_pages"
  echo "(every run's pages: $data/pages.jsonl)"
fi
print_printouts "$destination" "$printed_before"
exit "$status"
