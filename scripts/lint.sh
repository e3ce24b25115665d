#!/usr/bin/env bash
# The lint pass of scripts/test.sh: the format, clang-tidy (.clang-tidy),
# cppcheck (scripts/cppcheck-suppressions.txt) and the mutable globals
# (scripts/check-globals.sh). Each step runs even when one before it failed,
# so that one run shows every finding.
#
#   scripts/lint.sh [BUILD_DIR]    (default: build)
#
# clang-tidy reads the build's compile_commands.json; a build directory
# without one is configured first. Exits 1 on any finding, 0 when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build=${1:-build}
jobs=2
failed=()

step() { printf -- '--- %s\n' "$*"; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

if [[ ! -f $build/compile_commands.json ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_WERROR=ON >/dev/null
fi

step "format: clang-format --dry-run --Werror, every tracked C++ file"
git ls-files -z '*.cpp' '*.h' '*.hpp' | xargs -0 -r clang-format --dry-run --Werror || failed+=(format)

step "clang-tidy: the translation units of src/ and tools/"
grep -oE '"file": *"[^"]*"' "$build/compile_commands.json" | sed -E 's/^"file": *"(.*)"$/\1/' |
    grep -E "^$root/(src|tools)/" | sort -u >"$scratch/units"
# The whole output stays in the build directory, for the globals step and to read.
tidy_log="$build/lint-clang-tidy.log"
tidy_status=0
xargs -a "$scratch/units" -r -P "$jobs" -n 4 clang-tidy-14 -p "$build" --quiet >"$tidy_log" \
    2>"$scratch/tidy.err" || tidy_status=$?
# Print each diagnostic once (a header's comes from every file that includes
# it), leaving the globals to their own step below.
awk '
/^[^ ]+:[0-9]+:[0-9]+: (warning|error): / {
    skip = /\[cppcoreguidelines-avoid-non-const-global-variables\]$/ || ($0 in seen)
    seen[$0] = 1
    if (!skip) ++count
}
!skip { print }
END { if (count) printf "%d clang-tidy findings\n", count }
' "$tidy_log"
if ((tidy_status != 0)); then
    grep -v 'warnings generated' "$scratch/tidy.err" || true
    failed+=(clang-tidy)
fi

step "cppcheck: src/ and tools/"
cppcheck --quiet --std=c++20 --language=c++ --enable=warning,performance,portability --inline-suppr \
    --suppressions-list=scripts/cppcheck-suppressions.txt --error-exitcode=1 -j "$jobs" \
    -I src -I tools/pagersim/src src tools || failed+=(cppcheck)

step "mutable globals: scripts/check-globals.sh"
scripts/check-globals.sh -p "$build" -f "$tidy_log" || failed+=("mutable globals")

if ((${#failed[@]})); then
    printf 'Lint failed: %s. docs/ARCHITECTURE.md ("The lint pass") says how to fix a finding.\n' "${failed[*]}"
    exit 1
fi
echo "Lint: no findings"
