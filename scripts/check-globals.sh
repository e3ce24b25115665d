#!/usr/bin/env bash
# Fails on a mutable global that is not on the allow-list. Mutable state lives
# in one record per subsystem (docs/ARCHITECTURE.md, "Where state lives"); the
# allow-list names the records and the few variables that are process-level by
# nature (signal flags, the self-pipe), one name per line, "name  # why".
#
#   scripts/check-globals.sh [-r ROOT] [-p BUILD_DIR] [-a ALLOW_LIST] [-f FINDINGS]
#
# ROOT (default: the tree beside scripts/) holds src/ and tools/; BUILD_DIR
# (default: ROOT/build) has the compile_commands.json of their translation
# units. Two sources of findings:
#  - clang-tidy's cppcoreguidelines-avoid-non-const-global-variables: every
#    non-const variable at namespace scope, anonymous namespaces and file
#    statics included. FINDINGS is a file of clang-tidy's output from a run
#    that had the check on (scripts/lint.sh passes its own); without it the
#    check runs clang-tidy here, on two cores.
#  - a sweep of the sources for indented "static" variables that are neither
#    const nor constexpr (function-local statics, static data members), which
#    clang-tidy 14's check does not look at.
# Prints each finding not on the list and exits 1; exits 0 when there is none.
# A name on the list that is found nowhere is noted, without failing.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build=""
allow=""
findings=""
while getopts "r:p:a:f:" option; do
    case $option in
    r) root="$(cd "$OPTARG" && pwd)" ;;
    p) build="$OPTARG" ;;
    a) allow="$OPTARG" ;;
    f) findings="$OPTARG" ;;
    *)
        echo "usage: $0 [-r ROOT] [-p BUILD_DIR] [-a ALLOW_LIST] [-f FINDINGS]" >&2
        exit 2
        ;;
    esac
done
build=${build:-"$root/build"}
allow=${allow:-"$root/scripts/allowed-globals.txt"}
check=cppcoreguidelines-avoid-non-const-global-variables

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

if [[ -z $findings ]]; then
    if [[ ! -f $build/compile_commands.json ]]; then
        echo "$0: no $build/compile_commands.json: configure the build first (cmake -S . -B build)" >&2
        exit 2
    fi
    findings="$scratch/tidy.log"
    grep -oE '"file": *"[^"]*"' "$build/compile_commands.json" | sed -E 's/^"file": *"(.*)"$/\1/' |
        grep -E "^$root/(src|tools)/" | sort -u >"$scratch/units"
    # clang-tidy's own status says nothing here: the findings are judged below.
    xargs -a "$scratch/units" -r -P 2 -n 4 clang-tidy-14 -p "$build" --quiet --checks="-*,$check" \
        --header-filter="^$root/(src|tools)/" --warnings-as-errors= >"$findings" 2>"$scratch/tidy.err" || true
    if grep -q ': error: ' "$findings"; then
        cat "$findings" "$scratch/tidy.err" >&2
        echo "$0: clang-tidy could not read every file" >&2
        exit 2
    fi
fi

# One finding per line: "path:line<TAB>name", path relative to ROOT.
{
    grep -E "\[$check\]\$" "$findings" |
        sed -E "s|^$root/||; s|^([^:]+):([0-9]+):[0-9]+: [a-z]+: variable '([^']+)'.*|\1:\2\t\3|" || true
    for folder in "$root/src" "$root/tools"; do
        [[ ! -d $folder ]] || find "$folder" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \)
    done | sort |
        xargs -r awk -v root="$root/" '
        # An indented static variable, not const: "static T name;", "static T name = ...", "static T name{...}".
        /^[ \t]+static[ \t]/ && !/^[ \t]+static[ \t]+(const|constexpr|inline[ \t]+const|inline[ \t]+constexpr)[ \t]/ {
            line = $0
            sub(/\/\/.*/, "", line)
            if (match(line, /[(=\{;]/) && substr(line, RSTART, 1) == "(") next  # a function, not a variable
            if (match(line, /[A-Za-z_][A-Za-z_0-9]*[ \t]*(\[[^]]*\])?[ \t]*(;|=|\{)/) == 0) next
            name = substr(line, RSTART, RLENGTH)
            sub(/[ \t]*(\[[^]]*\])?[ \t]*(;|=|\{)$/, "", name)
            printf "%s:%d\t%s\n", substr(FILENAME, length(root) + 1), FNR, name
        }'
} | sort -u >"$scratch/found"

# The allow-list's names, without comments and blanks.
sed -E 's/#.*//; s/[[:space:]]+//g; /^$/d' "$allow" | sort -u >"$scratch/allowed"

bad=0
while IFS=$'\t' read -r where name; do
    grep -qxF "$name" "$scratch/allowed" && continue
    printf '%s: mutable global "%s" is not on the allow-list (%s)\n' "$where" "$name" "${allow#"$root/"}"
    bad=1
done <"$scratch/found"
if ((bad)); then
    cat <<'EOF'
Put this state in its subsystem's record, the one struct that its owning module
defines (docs/ARCHITECTURE.md, "Where state lives"), or pass it as a parameter;
make a table that never changes const or constexpr. Only state that is
process-level by nature (a signal flag, the self-pipe) goes on the allow-list,
with a line "name  # why".
EOF
fi

cut -f2 "$scratch/found" | sort -u >"$scratch/names"
comm -23 "$scratch/allowed" "$scratch/names" | while read -r name; do
    printf 'note: "%s" is on the allow-list but no longer found: remove its line\n' "$name"
done
exit "$bad"
