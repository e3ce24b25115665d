#!/usr/bin/env bash
# Installs the dependencies, builds QuillBeam and starts it in the current
# terminal, in the directory given (default: ./run), where its files live.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j "$(nproc)" --target quillbeam
data="${1:-$top/run}"
mkdir -p "$data"
cd "$data"
exec "$top/build/quillbeam"
