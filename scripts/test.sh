#!/usr/bin/env bash
# Installs the dependencies, lints the sources (scripts/lint.sh: a finding
# ends the run before anything is built), builds QuillBeam and runs every
# test: once in a plain build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer. Warnings are errors here. The last line is the
# verdict: "N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
jobs=$(nproc)
passed=0
failed=0

banner() { printf '\n==== %s ====\n\n' "$*"; }

# Runs ctest in build directory $1 and adds its counts to the verdict.
run_tests() {
  local log status=0
  log="$(mktemp)"
  ctest --test-dir "$1" --output-on-failure -j "$jobs" 2>&1 | tee "$log" || status=$?
  # ctest's summary: "100% tests passed, 0 tests failed out of 354"
  local summary
  summary="$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)"
  rm -f "$log"
  if [ -z "$summary" ]; then
    failed=$((failed + 1))  # ctest did not get to its summary
    return
  fi
  local bad total
  bad="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")"
  total="$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary")"
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  [ "$status" -eq 0 ] || [ "$bad" -gt 0 ] || failed=$((failed + 1))
}

banner "Lint: format, clang-tidy, cppcheck, mutable globals"
# clang-tidy reads the plain build's compile_commands.json: configured, not built.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_WERROR=ON
if ! scripts/lint.sh build; then
  echo
  echo "0 passed, 1 failed"
  exit 1
fi

banner "Pass 1 of 2: plain build (RelWithDebInfo)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_WERROR=ON
cmake --build build -j "$jobs"
run_tests build

banner "Pass 2 of 2: AddressSanitizer and UndefinedBehaviorSanitizer (Debug)"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQB_SANITIZE=ON -DQB_WERROR=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build-sanitize

echo
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
