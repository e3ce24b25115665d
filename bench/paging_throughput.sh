#!/usr/bin/env bash
# Pages per call through pagersim with line pacing: 20 pages of 100 characters
# on one call at 9600 and at 300 baud, time per page against wire time.
# Usage: bench/paging_throughput.sh [pages] [length]. Builds into build/.
# pagersim paces what it sends; the driver paces what the program writes, as
# a UART would. The time a page takes is the interval between the pages that
# pagersim recorded.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
pages="${1:-20}"
length="${2:-100}"
cmake -S "$top" -B "$top/build" -G Ninja >/dev/null
cmake --build "$top/build" -j2 --target paging_bench pagersim >/dev/null
for baud in 9600 300; do
  "$top/build/paging_bench" "$top/build/pagersim" "$baud" "$pages" "$length"
done
