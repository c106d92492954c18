#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those missing.
# Usage: scripts/install-deps.sh host|windows|fuzz|bench|release|all
set -euo pipefail

what=${1:-all}
# python3: the test of -json parses its output with Python's json module, and checks it
# against docs/orvelt-json.schema.json with python3-jsonschema (its 2020-12 validator).
packages=(cmake make g++ googletest python3 python3-jsonschema)
# The guide's examples of other programs run them: its database page sqlite3, its
# -json page jq.
packages+=(sqlite3 jq)
# The test command checks that every C++ file keeps the house style.
if [ "$what" = all ]; then
  packages+=(clang-format)
fi
# Both exes; 64-bit Wine for the 64-bit prefixes.
if [ "$what" = windows ] || [ "$what" = release ] || [ "$what" = all ]; then
  packages+=(g++-mingw-w64-i686 g++-mingw-w64-x86-64-posix osslsigncode)
  # The Windows Installer packages: wixl builds them, msitools sets and reads their
  # summary, faketime freezes the clock that wixl stamps into them.
  packages+=(wixl msitools faketime)
fi
# The suites under Wine, and the signing test: a throwaway authority (openssl), a local
# time-stamp server (python3) and a PKCS#11 token (SoftHSM with OpenSSL's PKCS#11 engine).
if [ "$what" = windows ] || [ "$what" = all ]; then
  packages+=(wine wine32:i386 wine64 openssl softhsm2 libengine-pkcs11-openssl)
fi
if [ "$what" = release ] || [ "$what" = all ]; then
  packages+=(zip unzip git)
fi
# The benchmark counts instructions with callgrind, and compares -merge-tables with
# csvkit's csvstack.
if [ "$what" = bench ]; then
  packages+=(valgrind csvkit)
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
