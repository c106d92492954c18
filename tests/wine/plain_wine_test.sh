#!/bin/bash
# In a plain Wine prefix, Wine's own WMI answers the maker's classes with an empty
# enumeration: orvelt.exe must take that for a machine without the area and call no method.
#   plain_wine_test.sh EXE       (WINEPREFIX names the plain prefix)
set -uo pipefail

exe=$1
expected='Does not support this system.'
failed=0
for arguments in "" "-help" "-get" "-silent -initialize"; do
  # shellcheck disable=SC2086
  output=$(timeout 120 wine "$exe" $arguments </dev/null)
  status=$?
  if [ "$status" -ne 0 ] || [ "$output" != "$expected" ]; then
    echo "FAILED: orvelt.exe $arguments: status $status, output '$output'"
    failed=1
  else
    echo "ok: orvelt.exe $arguments"
  fi
done
exit $failed
