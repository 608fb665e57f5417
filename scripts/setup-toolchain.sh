#!/usr/bin/env bash
# Installs what the build and the tests need on Debian: the i686 mingw-w64 cross compilers
# (posix threads), 32-bit Wine, CMake, Ninja, GoogleTest sources, Google Benchmark and clang's
# fuzzing runtime, clang-format, the static C and C++ libraries (libc.a, libstdc++.a) and strip
# for the release's Linux checker, zip and unzip (the release zip). Quiet and quick when
# everything is present already.
set -euo pipefail

packages=(
  cmake ninja-build
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32:i386
  googletest libbenchmark-dev
  clang libclang-rt-14-dev clang-format-14
  libc6-dev libstdc++-12-dev binutils
  zip unzip
)

have_package() {  # true when the package (name[:arch]) is installed
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

need_i386=0
dpkg --print-foreign-architectures 2>/dev/null | grep -qx i386 || need_i386=1

missing=()
for p in "${packages[@]}"; do have_package "$p" || missing+=("$p"); done

if [ "$need_i386" = 0 ] && [ "${#missing[@]}" = 0 ]; then
  exit 0
fi

if [ "$(id -u)" != 0 ]; then
  echo "Missing build tools. Run as root:" >&2
  line=""
  [ "$need_i386" = 1 ] && line="dpkg --add-architecture i386 && "
  echo "  ${line}apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing build tools: ${missing[*]}"
[ "$need_i386" = 1 ] && dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
