#!/bin/bash
# orvelt.exe must be a 32-bit x86 console program that runs on a plain Windows: its
# imports are Windows system DLLs only, no runtime DLL of the compiler.
#   check_exe.sh OBJDUMP EXE
set -euo pipefail

objdump=$1
exe=$2
headers=$("$objdump" -p "$exe")
failed=0

grep -q 'file format pei-i386' <<<"$headers" || { echo "not a 32-bit x86 PE file"; failed=1; }
grep -qE '^Subsystem[[:space:]]+00000003' <<<"$headers" || { echo "not a console program"; failed=1; }

system_dlls=' kernel32.dll user32.dll ole32.dll oleaut32.dll msvcrt.dll advapi32.dll '
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr -d '\r')
[ -n "$imports" ] || { echo "no imports found"; failed=1; }
for dll in $imports; do
  lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
  if [[ "$system_dlls" != *" $lower "* ]]; then
    echo "imports $dll, which is no Windows system DLL"
    failed=1
  fi
done

echo "imports:" $imports
exit $failed
