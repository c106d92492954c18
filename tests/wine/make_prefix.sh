#!/bin/bash
# Creates a private Wine prefix of the suite and, unless "plain" is given, registers the
# simulated maker provider as the in-process server of the WMI locator. In a 64-bit prefix
# a 32-bit provider goes into the 32-bit view of the registry (WOW6432Node), where a
# 32-bit program looks, and a 64-bit one into the native view.
#   make_prefix.sh PREFIX PROVIDER_DLL|plain [win32|win64]   (default win32)
set -euo pipefail

prefix=$1
provider=$2
arch=${3:-win32}
locator='HKLM\Software\Classes\CLSID\{4590F811-1D3A-11D0-891F-00AA004B2E24}\InprocServer32'

export WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=-all
# No Mono or Gecko installer: the suite needs neither, and without a display it would hang.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# 32 or 64, from the machine field of the PE header.
pe_bits() {
  local pe machine
  pe=$(od -An -tu4 -j 60 -N4 "$1" | tr -d ' ')
  machine=$(od -An -tx2 -j $((pe + 4)) -N2 "$1" | tr -d ' ')
  case $machine in
    014c) echo 32 ;;
    8664) echo 64 ;;
    *) echo "make_prefix.sh: $1 is no x86 DLL (machine $machine)" >&2; exit 1 ;;
  esac
}

rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
wineboot -i
# A crash must end the process, not wait for a debugger dialog.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null

if [ "$provider" != plain ]; then
  view=()
  other=()
  if [ "$arch" = win64 ]; then
    bits=$(pe_bits "$provider")
    view=("/reg:$bits")
    other=("/reg:$((96 - bits))")
  fi
  dll=$(winepath -w "$provider")
  wine reg add "$locator" /ve /d "$dll" /f "${view[@]}" >/dev/null
  wine reg add "$locator" /v ThreadingModel /d Both /f "${view[@]}" >/dev/null
  # Anything else would let the suite reach Wine's own provider.
  if ! wine reg query "$locator" /ve "${view[@]}" | tr -d '\r' | grep -qF "$dll"; then
    echo "make_prefix.sh: the provider is not registered in $prefix" >&2
    exit 1
  fi
  # The other view keeps Wine's own locator, so a program of the other width that found
  # this provider would show that the views are mixed up.
  if [ ${#other[@]} -gt 0 ] && wine reg query "$locator" /ve "${other[@]}" | tr -d '\r' | grep -qF "$dll"; then
    echo "make_prefix.sh: the provider is registered in both views of $prefix" >&2
    exit 1
  fi
fi
wineserver -w
echo "Wine prefix ready: $prefix ($arch)"
