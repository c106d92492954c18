#!/usr/bin/env bash
# The host program with "-console": a table of command lines (console_cases.txt), each
# with the machine it runs on, its standard input, and exactly the standard output,
# standard error, exit status and (for -log) log lines it must give.
# Usage: console_test.sh <orvelt> <scratch folder> <cases file> <version>
set -u
orvelt=$1
scratch=$2
cases=$3
version=$4
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
passed=0
failed=0
reached=" "

# Each case runs a handful of programs at most: starting one costs more than a case's own
# work, so files are made, read and compared with the shell's builtins where they can be.
fifty=$(printf 'x%.0s' {1..50})
header_alone() { printf 'USR#\020\000\001\322'; printf '\0%.0s' {1..240}; }

# same_bytes <file> <file>: whether both hold the same bytes. The shell reads a file whole
# unless it holds a zero byte; then cmp compares them.
same_bytes() {
  local a b
  if IFS= read -r -d '' a <"$1" || IFS= read -r -d '' b <"$2"; then
    cmp -s "$1" "$2"
    return
  fi
  [ "$a" = "$b" ]
}

# make_machine <kind> <path>: a machine image of that kind at the path (none: no file).
make_machine() {
  local path=$2
  # What is there goes, unless it is a plain file that this kind writes over.
  local writes=1
  case $1 in none | new | folder) writes=0 ;; esac
  if [ -L "$path" ] || { [ -e "$path" ] && { [ $writes = 0 ] || [ ! -f "$path" ]; }; }; then
    rm -rf "$path"
  fi
  case $1 in
    none | new) ;;
    blank) { printf 'OSIM\003\003\000\000'; printf '\0%.0s' {1..248}; } >"$path" ;;
    init | readonly | small | unusable | worked | full)
      local attributes='\003\003'
      [ "$1" = readonly ] && attributes='\002\002'
      [ "$1" = small ] && attributes='\003\000'
      [ "$1" = unusable ] && attributes='\001\003'
      { printf "OSIM$attributes\000\000"; header_alone; } >"$path"
      if [ "$1" = worked ]; then
        ORVELT_SIMULATED_FIRMWARE=$path "$orvelt" -silent -set OWNERDATA.OWNERNAME=Ann \
          NETWORKCONNECTION.NUMNICS=1 NETWORKCONNECTION.IPADDRESS1=10.0.0.5 2>/dev/null
      fi
      if [ "$1" = full ]; then  # an area of 170 bytes: more than block 2 holds
        ORVELT_SIMULATED_FIRMWARE=$path "$orvelt" -silent -set OWNERDATA.OWNERNAME=$fifty \
          OWNERDATA.DEPARTMENT=$fifty OWNERDATA.LOCATION=$fifty 2>/dev/null
      fi
      ;;
    bad) printf 'not a machine' >"$path" ;;
    folder) mkdir -p "$path" ;;
    *) echo "unknown machine '$1'"; exit 1 ;;
  esac
}

# machine <kind>: the machine the case runs on, its state file in $state (none: unset;
# keep: the machine as the case before left it). It is made when the case runs.
machine() {
  machine_kind=$1
  state=$scratch/machine.bin
  [ "$1" = none ] && state=
  return 0
}

expand() {  # the placeholders of a cases line, into $expanded
  local text=${1//@SCRATCH@/$scratch}
  text=${text//@STATE@/$state}
  text=${text//@ORVELT@/$orvelt}
  text=${text//@VERSION@/$version}
  text=${text//@60/${fifty}xxxxxxxxxx}
  expanded=${text//@50/$fifty}
}

# add <file> <format> <cases text>: appends the text, its placeholders expanded.
add() {
  expand "$3"
  printf "$2" "$expanded" >>"$1"
}

# Standard output where the case wants it: the file, a device, or closed.
with_stdout() {
  case $stdout_to in
    '') "$@" >"$scratch/out" ;;
    closed) "$@" >&- ;;
    *) "$@" >"$stdout_to" ;;
  esac
}

run_case() {
  [ -n "$name" ] || return 0
  [ "$machine_kind" = keep ] || make_machine "$machine_kind" "$scratch/machine.bin"
  expand "$input"
  printf '%b' "$expanded" >"$scratch/stdin"
  if [ -e "$scratch/run.log" ]; then rm -f "$scratch/run.log"; fi
  : >"$scratch/out"
  local status
  expand "$arguments"
  eval "set -- $expanded"
  if [ -n "$state" ]; then
    ORVELT_SIMULATED_FIRMWARE=$state ORVELT_SIMULATED_FAULT=$fault \
      ORVELT_PROVIDER_WITHIN=$provider_within ORVELT_SIMULATED_SERIAL=$serial ORVELT_SIMULATED_COMPUTERNAME=$computer_name \
      with_stdout "$orvelt" "$@" <"$scratch/stdin" 2>"$scratch/err"
  else
    (unset ORVELT_SIMULATED_FIRMWARE
     ORVELT_SIMULATED_FAULT=$fault with_stdout "$orvelt" "$@" <"$scratch/stdin" 2>"$scratch/err")
  fi
  status=$?
  local ok=1
  if ! same_bytes "$scratch/expected-out" "$scratch/out"; then
    ok=0; echo "FAIL: $name: standard output"
    diff <(cat -A "$scratch/expected-out") <(cat -A "$scratch/out") | head -10
  fi
  if ! same_bytes "$scratch/expected-err" "$scratch/err"; then
    ok=0; echo "FAIL: $name: standard error"
    diff <(cat -A "$scratch/expected-err") <(cat -A "$scratch/err") | head -10
  fi
  if [ "$status" != "$expected_status" ]; then
    ok=0; echo "FAIL: $name: exit status $status, expected $expected_status"
  fi
  if [ -s "$scratch/expected-log" ] || [ -e "$scratch/run.log" ]; then
    # Every event begins with the local time and its offset from UTC.
    local stamp='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4} '
    if grep -vE "$stamp|^    " "$scratch/run.log" | grep -q .; then
      ok=0; echo "FAIL: $name: a log line without its time"
    fi
    # A firmware phase's milliseconds, and the lock's wait, vary from run to run: they read N.
    sed -E -e "s/$stamp//" -e 's/^(firmware [a-z-]+: [0-9]+ method calls? in )[0-9]+ ms$/\1N ms/' \
      -e 's/^(machine lock: taken after )[0-9]+ ms$/\1N ms/' "$scratch/run.log" >"$scratch/log"
    if ! same_bytes "$scratch/expected-log" "$scratch/log"; then
      ok=0; echo "FAIL: $name: log"
      diff <(cat -A "$scratch/expected-log") <(cat -A "$scratch/log") | head -10
    fi
  fi
  if [ $ok = 1 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  reached="$reached$status "
  # Every object -json printed is checked against the schema once all cases have run.
  local words=" ${*,,} "
  if [ "$status" = 0 ] && [[ $words == *" -json "* && $words == *" -get "* ]] &&
    [[ $words != *" -help "* ]] && [ -s "$scratch/out" ]; then
    json_outputs=$((json_outputs + 1))
    cp "$scratch/out" "$scratch/json-outputs/$json_outputs.json"
  fi
}

json_outputs=0
mkdir -p "$scratch/json-outputs"
IFS= read -r -d '' usage_text <"$here/usage.txt"
IFS= read -r -d '' more_words <"$here/more_words.txt"
name=
while IFS= read -r line || [ -n "$line" ]; do
  case $line in
    '#'* | '') continue ;;
    '== '*)
      run_case
      name=${line#== }; fault=; provider_within=; input=; arguments=; expected_status=; serial=; computer_name=
      stdout_to=
      machine init
      : >"$scratch/expected-out"; : >"$scratch/expected-err"; : >"$scratch/expected-log"
      ;;
    'machine '*) machine "${line#machine }" ;;
    'fault '*) fault=${line#fault } ;;
    'within '*) provider_within=${line#within } ;;
    'serial '*) serial=${line#serial } ;;
    'computername '*) computer_name=${line#computername } ;;
    'args '*) arguments=${line#args } ;;
    'stdin '*) input=${line#stdin } ;;
    'stdout '*) stdout_to=${line#stdout } ;;
    'status '*) expected_status=${line#status } ;;
    'image '*)  # image PATH KIND: a machine image file the case reads
      expand "${line#image }"
      make_machine "${expanded#* }" "${expanded%% *}"
      ;;
    'file '*)  # file PATH CONTENT: a file the case reads
      expand "${line#file }"
      printf '%b' "${expanded#* }" >"${expanded%% *}"
      ;;
    '1|'*) add "$scratch/expected-out" '%b\n' "${line#1|}" ;;
    '1:'*) add "$scratch/expected-out" '%b' "${line#1:}" ;;
    '2|'*) add "$scratch/expected-err" '%b\n' "${line#2|}" ;;
    '2:'*) add "$scratch/expected-err" '%b' "${line#2:}" ;;
    'L|'*) add "$scratch/expected-log" '%b\n' "${line#L|}" ;;
    '1@usage') printf '%s' "$usage_text" >>"$scratch/expected-out" ;;
    '2@usage') printf '%s' "$usage_text" >>"$scratch/expected-err" ;;
    '1@more') printf '%s' "$more_words" >>"$scratch/expected-out" ;;
    *) echo "console_cases: cannot read: $line"; exit 1 ;;
  esac
done <"$cases"
run_case

if "${ORVELT_PYTHON:-python3}" "$here/json_schema.py" "$scratch/json-outputs"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1)); echo "FAIL: a -json output does not match docs/orvelt-json.schema.json"
fi

# Every status of the table is reached by some case.
for status in 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do
  if [[ "$reached" != *" $status "* ]]; then
    failed=$((failed + 1)); echo "FAIL: no case ends with status $status"
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
