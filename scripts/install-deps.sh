#!/usr/bin/env bash
# Installs what QuillBeam needs to build, run and test on Debian 12.
set -euo pipefail
packages=(g++ cmake ninja-build libncurses-dev libgtest-dev libgmock-dev tmux python3 python3-pyte procps cups cups-client)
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
