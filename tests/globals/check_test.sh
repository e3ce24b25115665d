#!/usr/bin/env bash
# The mutable-globals check on a small tree of its own: a global on the
# allow-list, a const table and a constexpr pass; a new global, and a new
# function-local static, fail and are named by file and line.
set -u
check="$(dirname "$0")/../../scripts/check-globals.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0

# expect CASE STATUS [TEXT]: the check on $tree exits with STATUS and, when
# TEXT is given, prints it; otherwise it prints nothing.
expect() {
    local output status
    output=$("$check" -r "$tree" -p "$tree/build" -a "$tree/allowed.txt" 2>&1)
    status=$?
    if [[ $status -ne $2 ]] || { [[ -n ${3-} ]] && [[ $output != *"$3"* ]]; } || { [[ -z ${3-} ]] && [[ -n $output ]]; }; then
        printf 'FAIL %s: exit %d, output:\n%s\n' "$1" "$status" "$output"
        failures=$((failures + 1))
    fi
}

mkdir -p "$tree/src/platform" "$tree/build"
cat >"$tree/src/platform/signals.cpp" <<'CPP'
#include <csignal>
volatile std::sig_atomic_t stopRequested = 0;
const char* const names[] = {"a", "b"};
constexpr int limit = 3;
int stopCount() { return stopRequested ? limit : 0; }
CPP
printf '[{"directory": "%s", "file": "%s", "command": "c++ -std=c++20 -c %s"}]\n' \
    "$tree" "$tree/src/platform/signals.cpp" "$tree/src/platform/signals.cpp" >"$tree/build/compile_commands.json"
printf '# The allow-list\nstopRequested  # a signal flag\n' >"$tree/allowed.txt"
expect "an allowed global, a const table, a constexpr" 0

printf 'namespace {\nint retries = 0;\n}\nint nextRetry() { return ++retries; }\n' >>"$tree/src/platform/signals.cpp"
expect "a new global in an anonymous namespace" 1 'src/platform/signals.cpp:7: mutable global "retries" is not on the allow-list'
expect "the message says what to do" 1 "Put this state in its subsystem's record"

printf 'retries  # kept here for the test\n' >>"$tree/allowed.txt"
printf 'int calls()\n{\n    static int count = 0;\n    return ++count;\n}\n' >>"$tree/src/platform/signals.cpp"
expect "a new function-local static" 1 'src/platform/signals.cpp:12: mutable global "count" is not on the allow-list'

printf 'count  # kept here for the test\nlongGone  # removed since\n' >>"$tree/allowed.txt"
expect "a name on the list found nowhere is noted" 0 'note: "longGone" is on the allow-list but no longer found'

exit $((failures > 0))
