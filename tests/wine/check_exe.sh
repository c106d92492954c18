#!/bin/bash
# orvelt.exe must be an x86 console program of the given width that runs on a plain
# Windows: its imports are Windows system DLLs only, no runtime DLL of the compiler. It is
# terminal-server aware and a release: no symbols, no link time stamp, a version resource
# of the project's version and an asInvoker manifest, and no word that makes Windows take
# it for an installer.
#   check_exe.sh OBJDUMP WINDRES EXE 32|64 VERSION
set -euo pipefail

objdump=$1
windres=$2
exe=$3
bits=$4
version=$5
headers=$("$objdump" -p "$exe")
failed=0
fail() { echo "$*"; failed=1; }

format=$([ "$bits" = 64 ] && echo pei-x86-64 || echo pei-i386)
grep -q "file format $format\$" <<<"$headers" || fail "not a $bits-bit x86 PE file"
grep -qE '^Subsystem[[:space:]]+00000003' <<<"$headers" || fail "not a console program"
# Remote Desktop hosts apply compatibility shims to a program that does not say this.
grep -qE '^[[:space:]]+TERMINAL_SERVICE_AWARE$' <<<"$headers" || fail "not terminal-server aware"
# 4 GB of address space for the 32-bit exe on 64-bit Windows: a merge of two tables at the
# input limit needs more than 2 GB. A 64-bit exe has it anyway.
if [ "$bits" = 32 ]; then
  grep -qE '^[[:space:]]+large address aware$' <<<"$headers" || fail "not large-address aware"
fi

system_dlls=' kernel32.dll user32.dll ole32.dll oleaut32.dll msvcrt.dll advapi32.dll shell32.dll '
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr -d '\r')
[ -n "$imports" ] || fail "no imports found"
for dll in $imports; do
  lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
  [[ "$system_dlls" == *" $lower "* ]] || fail "imports $dll, which is no Windows system DLL"
done

grep -qE '^Time/Date[[:space:]]+Thu Jan  1 00:00:00 1970$' <<<"$headers" ||
  fail "the link left a time stamp: $(grep '^Time/Date' <<<"$headers")"
"$objdump" -t "$exe" | grep -q '^no symbols$' || fail "not stripped"

# The resources as the resource compiler reads them back; in its text a quote is doubled.
resources=$("$windres" -i "$exe" -O rc | sed 's/""/"/g')
has() { grep -qF -- "$1" <<<"$resources" || fail "resources lack: $1"; }
IFS=. read -r major minor patch <<<"$version"
has "FILEVERSION $major, $minor, $patch, 0"
has "PRODUCTVERSION $major, $minor, $patch, 0"
has "VALUE \"FileVersion\", \"$version\""
has "VALUE \"ProductVersion\", \"$version\""
has 'VALUE "ProductName", "Orvelt"'
has 'VALUE "OriginalFilename", "orvelt.exe"'
has 'VALUE "InternalName", "orvelt"'
has 'VALUE "CompanyName", "Orvelt"'
has 'VALUE "LegalCopyright", "Copyright 2026 Orvelt"'
has 'VALUE "FileDescription", "Orvelt'
has "($bits-bit)\""

has '1 24 /* RT_MANIFEST */'
has 'level="asInvoker" uiAccess="false"'
has '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>'
architecture=$([ "$bits" = 64 ] && echo amd64 || echo x86)
has "processorArchitecture=\"$architecture\""
# Vista, 7, 8, 8.1, 10 and 11.
for os in e2011457-1546-43c5-a5fe-008deee3d3f0 35138b9a-5d96-4fbd-8e2d-a2440225f93a \
          4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 1f676c76-80e1-4239-95bb-83d0f6d0da78 \
          8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
  has "<supportedOS Id=\"{$os}\"/>"
done
# The boxes and the export file are in the ANSI code page: the manifest must not change it.
if grep -qi 'activeCodePage' <<<"$resources"; then fail "the manifest changes the code page"; fi

for word in install setup update patch; do
  if grep -qi "$word" <<<"$resources"; then fail "a resource holds \"$word\""; fi
  if grep -qi "$word" <<<"$(basename "$exe")"; then fail "the file name holds \"$word\""; fi
done

echo "imports:" $imports
echo "version $version, $bits-bit, $(stat -c %s "$exe") bytes"
exit $failed
