#!/usr/bin/env bash
# Installs what QuillBeam needs on Debian 12, with apt-get (as root, or
# through sudo), leaving out what is there already.
#
#   scripts/install-deps.sh [--run]    to build and run it (scripts/start.sh)
#   scripts/install-deps.sh --test     that, and what the tests need (scripts/test.sh)
set -euo pipefail

# Building and running: the compiler and build tools, terminfo (ncurses),
# libcurl and pugixml for WCTP over HTTPS, the crypt library for the
# gateway's passwords, python3 for start.sh's list of pages, and the CUPS
# client `lp` for a desk that prints through a scheduler.
run_packages=(g++ cmake ninja-build pkg-config libncurses-dev libcrypt-dev libcurl4-openssl-dev libpugixml-dev
              ca-certificates python3 cups-client)
# The tests: GoogleTest, tmux and pyte for the end-to-end tests, pgrep, and
# the CUPS scheduler with its filters and ghostscript for the printing tests,
# openssl and xmllint for the WCTP tests, Net::SNPP and
# HylaFAX's sendpage as independent SNPP peers; clang-format, clang-tidy
# (version 14 on Debian 12, which .clang-format and .clang-tidy are written
# for) and cppcheck for the lint pass (scripts/lint.sh).
test_packages=(libgtest-dev libgmock-dev tmux python3-pyte procps cups openssl libxml2-utils libnet-snpp-perl hylafax-client
               clang-format clang-tidy cppcheck)

case "${1:---run}" in
  --run) packages=("${run_packages[@]}") ;;
  --test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [--run | --test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi
