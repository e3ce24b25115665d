#!/usr/bin/env bash
# Installs what QuillBeam needs to build, run and test on Debian 12.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config libncurses-dev libcrypt-dev libgtest-dev libgmock-dev libcurl4-openssl-dev
          libpugixml-dev tmux python3 procps cups cups-client openssl libxml2-utils ca-certificates libnet-snpp-perl)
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
