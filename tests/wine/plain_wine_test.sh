#!/bin/bash
# In a plain Wine prefix, Wine's own WMI answers the maker's classes with an empty
# enumeration: orvelt.exe must take that for a machine without the area and call no method;
# -version, -console -help and -validate answer there as anywhere.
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

# What needs nothing of the machine answers there all the same, and calls no method.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
printf 'OWNERDATA.OWNERNAME=Ann\r\nLEASEDATA.LEASE_TERM=x\r\n' >changes.txt
check() {  # check <expected status> <expected start of standard output> <arguments...>
  local status=$1 start=$2
  shift 2
  timeout 120 wine "$exe" "$@" </dev/null >out
  local got=$?
  local output
  output=$(tr -d '\r' <out)
  if [ "$got" -ne "$status" ] || [[ "$output" != "$start"* ]]; then
    echo "FAILED: orvelt.exe $*: status $got, output '$output'"
    failed=1
  else
    echo "ok: orvelt.exe $*"
  fi
}
check 0 "Orvelt " -console -version
check 0 "Usage:" -console -help
check 1 "line 2 of 'changes.txt': 'x' is not a number from 0 to 255" -console -validate changes.txt
exit $failed
