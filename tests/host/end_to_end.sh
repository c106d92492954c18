#!/usr/bin/env bash
# The host program as a user meets it: a state file, boxes on standard error, answers on
# standard input. Usage: end_to_end.sh <orvelt> <scratch folder>
set -u
orvelt=$1
scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
state=$scratch/machine.bin
passed=0
failed=0

# run <answers> <arguments...>: runs with the state file, keeps stdout/stderr/status.
run() {
  local answers=$1
  shift
  printf '%s' "$answers" | ORVELT_SIMULATED_FIRMWARE=$state "$orvelt" "$@" \
    >"$scratch/out" 2>"$scratch/err"
  status=$?
}

check() {  # check <what> <expected file> <actual file>
  if cmp -s "$2" "$3"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $1"
    diff <(od -c "$2") <(od -c "$3") | head -20
  fi
}

expect_status_zero() {
  if [ "$status" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $1: exit status $status"; fi
}

box() {  # box <style> <text>: the bytes of one console box
  printf '== Orvelt: %s ==\n%s\n== end ==\n' "$1" "$2"
}

absent() { printf '%s:\nNot present in user information area\n\n' "$1"; }

# 1. A machine without the provider.
env -u ORVELT_SIMULATED_FIRMWARE "$orvelt" -help >"$scratch/out" 2>"$scratch/err"
status=$?
printf 'Does not support this system.' >"$scratch/expected"
check "no provider: standard output" "$scratch/expected" "$scratch/out"
# No box; standard error says why (the one line a line without the new words may add).
printf "orvelt: the maker's firmware WMI classes are missing: this machine does not offer the user information area\n" >"$scratch/expected"
check "no provider: no box, the reason" "$scratch/expected" "$scratch/err"
expect_status_zero "no provider"

# 2. Initialization with its question, answered Yes.
run $'yes\n' -initialize
{ box MB_YESNO 'Are you sure you want to (re-)initialize contests?'; printf 'Yes/No? '; } >"$scratch/expected"
check "initialize: question" "$scratch/expected" "$scratch/err"
expect_status_zero "initialize"
{ printf 'OSIM\003\003\000\000'; printf 'USR#\020\000\001\322'; head -c 240 /dev/zero; } >"$scratch/expected"
check "initialize: state file" "$scratch/expected" "$state"

# 2b. The box takes "y" or "yes" in any case, blanks and a CR after it ignored; anything
# else is No, and a new machine stays unwritten.
initialized=$state
state=$scratch/answer.bin
for answer in $'y \n' $'YES\r\n' $'Yes\t \n'; do
  rm -f "$state"
  run "$answer" -initialize
  check "answer $(printf '%q' "$answer") is Yes" "$initialized" "$state"
done
for answer in $' y\n' $'y y\n' $'ye\n'; do
  rm -f "$state"
  run "$answer" -initialize
  [ ! -e "$state" ] && passed=$((passed + 1)) || { failed=$((failed + 1)); echo "FAIL: answer $(printf '%q' "$answer") is No"; }
done
state=$initialized

# 3. A set, confirmed, then a get with an export file.
run $'y\n' -set OWNERDATA.OWNERNAME=Ann networkconnection.numnics=1 NETWORKCONNECTION.IPADDRESS1=10.0.0.5
expect_status_zero "set"
grep -q '^== Orvelt: MB_ICONQUESTION|MB_YESNO ==$' "$scratch/err" && passed=$((passed + 1)) || { failed=$((failed + 1)); echo "FAIL: set: no confirmation"; }
run '' -output-file "$scratch/export.txt" -get ownerdata NETWORKCONNECTION
# The display text ends in LF, so the box shows it before "\n== end ==".
{ printf '== Orvelt: MB_OK ==\n'; printf 'OWNERDATA:\n OWNERNAME\t= Ann\n DEPARTMENT\t= \n LOCATION\t= \n PHONE_NUMBER\t= \n OWNERPOSITION\t= \n\nNETWORKCONNECTION:\n NUMNICS\t= 1\n GATEWAY\t= 0.0.0.0\n IPADDRESS1\t= 10.0.0.5\n SUBNETMASK1\t= 0.0.0.0\n SYSTEMNAME\t= \n LOGINNAME\t= \n\n'; printf '\n== end ==\n'; } >"$scratch/expected"
check "get: display box" "$scratch/expected" "$scratch/err"
printf 'OWNERDATA.OWNERNAME=Ann\nNETWORKCONNECTION.NUMNICS=1\nNETWORKCONNECTION.IPADDRESS1=10.0.0.5\nNETWORKCONNECTION.SUBNETMASK1=0.0.0.0\n' >"$scratch/expected"
check "get: export file" "$scratch/expected" "$scratch/export.txt"

# 4. The export read back on a fresh machine, declined first, then silent.
cp "$state" "$scratch/source.bin"
state=$scratch/target.bin
run $'y\n' -init
cp "$state" "$scratch/fresh.bin"
run $'no\n' -set-from-file "$scratch/export.txt"
check "set-from-file declined: area unchanged" "$scratch/fresh.bin" "$state"
run '' -silent -set-from-file "$scratch/export.txt"
: >"$scratch/expected"
check "set-from-file silent: no box" "$scratch/expected" "$scratch/err"
cmp -s <(tail -c 248 "$scratch/source.bin") <(tail -c 248 "$state") && passed=$((passed + 1)) || { failed=$((failed + 1)); echo "FAIL: round trip: areas differ"; }

# 5. Syntax errors end in the usage box (CR LF line ends inside the text).
run '' -get -silent
head -c 200 "$scratch/err" | grep -q $'^Usage:  \\[option\\] -get \\[group \\[group \\[...\\]\\]\\]\r$' && passed=$((passed + 1)) || { failed=$((failed + 1)); echo "FAIL: usage box"; head -3 "$scratch/err"; }
[ "$(head -1 "$scratch/err")" = '== Orvelt: MB_OK ==' ] && passed=$((passed + 1)) || { failed=$((failed + 1)); echo "FAIL: usage style"; }
expect_status_zero "usage"

# 6. A state file that is no machine.
printf 'not a machine' >"$scratch/broken.bin"
state=$scratch/broken.bin
run '' -get
printf 'Does not support this system.' >"$scratch/expected"
check "broken state file: refusal" "$scratch/expected" "$scratch/out"
grep -q '^orvelt: simulated firmware: ' "$scratch/err" && passed=$((passed + 1)) || { failed=$((failed + 1)); echo "FAIL: broken state file: no diagnostic"; }
printf 'not a machine' >"$scratch/expected"
check "broken state file: unchanged" "$scratch/expected" "$state"

# 6b. A folder is no machine either, whatever the command line (the probe comes first).
mkdir -p "$scratch/folder"
state=$scratch/folder
for arguments in "-get" "-help" "-init" ""; do
  # shellcheck disable=SC2086
  run '' $arguments
  printf 'Does not support this system.' >"$scratch/expected"
  check "folder as state file ($arguments): refusal" "$scratch/expected" "$scratch/out"
  printf "orvelt: simulated firmware: '%s' is not a file\n" "$state" >"$scratch/expected"
  check "folder as state file ($arguments): one line" "$scratch/expected" "$scratch/err"
  expect_status_zero "folder as state file ($arguments)"
done

# 7. An output file that cannot be written.
if [ -w /dev/full ]; then
  state=$scratch/source.bin
  run '' -output-file /dev/full -get
  { printf '== Orvelt: MB_ICONERROR ==\n'; printf "Unable to write output file '/dev/full'\n"; printf '\n== end ==\n'; } >"$scratch/expected"
  check "output to a full device" "$scratch/expected" "$scratch/err"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
