#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those missing.
# Usage: scripts/install-deps.sh host|windows|fuzz|bench|all
set -euo pipefail

what=${1:-all}
packages=(cmake make g++ googletest)
if [ "$what" = windows ] || [ "$what" = all ]; then
  packages+=(g++-mingw-w64-i686 wine wine32:i386)
fi
# The benchmark counts instructions with callgrind.
if [ "$what" = bench ]; then
  packages+=(valgrind)
fi
# libFuzzer and the sanitizer runtimes of clang.
if [ "$what" = fuzz ] || [ "$what" = all ]; then
  packages+=(clang libclang-rt-14-dev)
fi

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi
echo "installing: ${missing[*]}"
as_root apt-get update -q
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
