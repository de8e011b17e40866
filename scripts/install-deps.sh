#!/usr/bin/env bash
# Installs every Debian package the build, the demonstration and the tests need.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config
  tcl8.6-dev tk8.6-dev zlib1g-dev libdeflate-dev libssl-dev libargon2-dev libcrypt-dev
  libgtest-dev googletest
  clang libclang-rt-14-dev
  # demonstration and tests (tclsh8.6: stock Tcl to compare with; tcl-thread:
  # the Thread package, for scripts that read archives from threads)
  tcl8.6 tcl-thread
  xvfb xauth
  python3 python3-bcrypt
  unzip libarchive-tools p7zip-full argon2 openssl
)

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
