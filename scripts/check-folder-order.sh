#!/usr/bin/env bash
# Keeps the folders of src/ in one order, lowest first: a file may include
# headers of its own folder and of the folders before it, never of a folder
# after it. A folder missing from the order fails too, so that a new one is
# placed on purpose. docs/ARCHITECTURE.md explains the order.
#
#   scripts/check-folder-order.sh [SRC_DIR]    (default: the src/ beside scripts/)
#
# Prints each include against the order and exits 1; exits 0 when there is none.
set -euo pipefail

order="platform common screen comm directory output paging queue gateway message settings app"
src=${1:-"$(dirname "$0")/../src"}
src=${src%/}

find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z |
    xargs -0 -r awk -v order="$order" -v src="$src/" '
BEGIN {
    n = split(order, names, " ")
    for (i = 1; i <= n; ++i) rank[names[i]] = i
}
FNR == 1 {
    file = substr(FILENAME, length(src) + 1)
    folder = file ~ /\// ? substr(file, 1, index(file, "/") - 1) : ""
    if (!(folder in rank)) {
        printf "%s: folder \"%s\" is not in the order\n", file, folder
        bad = 1
    }
}
/^[ \t]*#[ \t]*include[ \t]*"[^"\/]+\// {
    target = $0
    sub(/^[^"]*"/, "", target)
    sub(/".*$/, "", target)
    to = substr(target, 1, index(target, "/") - 1)
    if (!(to in rank)) {
        printf "%s:%d: includes %s, and folder \"%s\" is not in the order\n", file, FNR, target, to
        bad = 1
    } else if ((folder in rank) && rank[to] > rank[folder]) {
        printf "%s:%d: %s/ includes %s, but %s/ comes after %s/\n", file, FNR, folder, target, to, folder
        bad = 1
    }
}
END {
    if (bad) printf "The order, lowest first: %s\n", order
    exit bad
}
' || exit 1
