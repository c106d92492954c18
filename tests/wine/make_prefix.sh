#!/bin/bash
# Creates the private Wine prefix of the suite and, unless "plain" is given, registers the
# simulated maker provider as the in-process server of the WMI locator.
#   make_prefix.sh PREFIX PROVIDER_DLL
#   make_prefix.sh PREFIX plain
set -euo pipefail

prefix=$1
provider=$2
locator='HKLM\Software\Classes\CLSID\{4590F811-1D3A-11D0-891F-00AA004B2E24}\InprocServer32'

export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all
# No Mono or Gecko installer: the suite needs neither, and without a display it would hang.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
wineboot -i
# A crash must end the process, not wait for a debugger dialog.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null

if [ "$provider" != plain ]; then
  dll=$(winepath -w "$provider")
  wine reg add "$locator" /ve /d "$dll" /f >/dev/null
  wine reg add "$locator" /v ThreadingModel /d Both /f >/dev/null
  # Anything else would let the suite reach Wine's own provider.
  if ! wine reg query "$locator" /ve | tr -d '\r' | grep -qF "$dll"; then
    echo "make_prefix.sh: the provider is not registered in $prefix" >&2
    exit 1
  fi
fi
wineserver -w
echo "Wine prefix ready: $prefix"
