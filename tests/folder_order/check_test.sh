#!/usr/bin/env bash
# The folder-order check on small trees of its own: an include within a
# folder or downward passes; one upward, or one from or to a folder outside
# the order, fails and is named by file and line.
set -u
check="$(dirname "$0")/../../scripts/check-folder-order.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0

# expect CASE STATUS [TEXT]: the check on $tree/src exits with STATUS and,
# when TEXT is given, prints it; otherwise it prints nothing.
expect() {
    local output status
    output=$("$check" "$tree/src" 2>&1)
    status=$?
    if [[ $status -ne $2 ]] || { [[ -n ${3-} ]] && [[ $output != *"$3"* ]]; } || { [[ -z ${3-} ]] && [[ -n $output ]]; }; then
        printf 'FAIL %s: exit %d, output:\n%s\n' "$1" "$status" "$output"
        failures=$((failures + 1))
    fi
}

mkdir -p "$tree/src/platform" "$tree/src/screen" "$tree/src/app"
printf '#include "platform/video.h"\n' >"$tree/src/platform/video.cpp"
printf '#include "screen/screen.h"\n\n#include "platform/video.h"\n' >"$tree/src/screen/screen.cpp"
printf '#include "app/main_loop.h"\n#include "screen/screen.h"\n#include <cstdio>\n' >"$tree/src/app/main_loop.cpp"
expect "includes within a folder and downward" 0

printf '#  include "app/main_loop.h"\n' >>"$tree/src/screen/screen.cpp"
expect "an upward include" 1 'screen/screen.cpp:4: screen/ includes app/main_loop.h, but app/ comes after screen/'
printf '#include "screen/screen.h"\n' >"$tree/src/screen/screen.cpp"

mkdir -p "$tree/src/extras"
printf '#include "screen/screen.h"\n' >"$tree/src/extras/extra.cpp"
expect "a folder outside the order" 1 'extras/extra.cpp: folder "extras" is not in the order'
rm -r "$tree/src/extras"

printf '#include "extras/extra.h"\n' >>"$tree/src/app/main_loop.cpp"
expect "an include of a folder outside the order" 1 'app/main_loop.cpp:4: includes extras/extra.h, and folder "extras" is not in the order'

exit $((failures > 0))
