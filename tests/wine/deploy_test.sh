#!/bin/bash
# The deployment scripts of deploy/ under Wine's cmd, against the simulated maker provider:
# an install on a new machine and on one already written, a machine outside the table,
# the uninstall, the imaging step, and today's date from Wine's own WMI.
#   deploy_test.sh EXE DEPLOY_FOLDER SCRATCH PLAIN_PREFIX   (WINEPREFIX: the provider's prefix)
set -uo pipefail

exe=$1 deploy=$2 scratch=$3 plain_prefix=$4
rm -rf "$scratch"
mkdir -p "$scratch/package"
cp "$exe" "$scratch/package/orvelt.exe"
cp "$deploy"/*.cmd "$scratch/package/"
windows() { winepath -w "$1"; }
export ORVELT_TEST_LOG ORVELT_TEST_BOX_LOG ORVELT_TEST_STATE ORVELT_TEST_SCENARIO
ORVELT_TEST_LOG=$(windows "$scratch/provider.log")
ORVELT_TEST_BOX_LOG=$(windows "$scratch/boxes.log")
export ORVELT_TEST_BOX_ANSWERS=
# The scripts' fixed folder: Wine sets %ProgramData% itself, so it is the prefix's own.
home=$WINEPREFIX/drive_c/ProgramData/Orvelt
rm -rf "$home"
failed=0

machine() {  # machine <state file name> <serial>: the machine the next runs talk to
  ORVELT_TEST_STATE=$(windows "$scratch/$1")
  ORVELT_TEST_SCENARIO="serial=$2"
}
script() {  # script <name> <arguments...>: its exit status
  (cd "$scratch/package" && timeout 300 wine cmd /c "$@" </dev/null >"$scratch/out" 2>&1)
}
expect() {  # expect <what> <condition...>
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    sed 's/^/    /' "$scratch/out"
    failed=1
  fi
}
field() {  # field <GROUP.FIELD>: its value on the current machine
  rm -f "$scratch/export.txt"
  (cd "$scratch" && timeout 120 wine "$scratch/package/orvelt.exe" -console \
    -output-file "$(windows "$scratch/export.txt")" -get </dev/null >/dev/null 2>&1)
  if [ -f "$scratch/export.txt" ]; then
    tr -d '\r' <"$scratch/export.txt" | sed -n "s/^$1=//p"
  else
    echo "(the area could not be read)"
  fi
}
status_is() { [ "$1" -eq "$2" ]; }

printf 'SERIAL,OWNERDATA.OWNERNAME,USERDEVICE.Room\r\nPC1,Ann,4.12\r\nPC2,Bob,1.01\r\n' \
  >"$scratch/package/fleet.csv"

# A new machine: its area was never initialized.
machine pc1.bin PC1
script install.cmd
status=$?
expect "install on a new machine: 0 (got $status)" status_is $status 0
expect "install on a new machine: the row is stored" test "$(field OWNERDATA.OWNERNAME)" = Ann
expect "install on a new machine: the exe and the table stay in the fixed folder" \
  cmp -s "$exe" "$home/orvelt.exe"
expect "install on a new machine: the uninitialized bytes are kept" test -s "$home/uninitialized.bak"
expect "install on a new machine: the area before the row is kept" test -s "$home/before-install.bak"
(cd "$scratch" && timeout 120 wine "$home/orvelt.exe" -console -check -set-from-table \
  "$(windows "$home/fleet.csv")" </dev/null >"$scratch/out" 2>&1)
expect "detection after the install: 0" status_is $? 0

# A new table: installed again, a dated backup beside the first one, which stays.
cp "$home/before-install.bak" "$scratch/first.bak"
sed -i 's/PC1,Ann/PC1,Carl/' "$scratch/package/fleet.csv"
(cd "$scratch" && timeout 120 wine "$home/orvelt.exe" -console -check -set-from-table \
  "$(windows "$scratch/package/fleet.csv")" </dev/null >"$scratch/out" 2>&1)
expect "detection of the new table before its install: 13" status_is $? 13
script install.cmd
expect "install of a new table: 0" status_is $? 0
expect "install of a new table: the new row" test "$(field OWNERDATA.OWNERNAME)" = Carl
expect "install of a new table: the first backup stays" cmp -s "$scratch/first.bak" "$home/before-install.bak"
expect "install of a new table: one dated backup" \
  test "$(find "$home/backups" -name '*.bak' | wc -l)" -eq 1

# The uninstall goes back to the area before the first install's row.
script uninstall.cmd
expect "uninstall: 0" status_is $? 0
expect "uninstall: the owner is gone" test -z "$(field OWNERDATA.OWNERNAME)"
expect "uninstall: the fixed folder keeps no exe and no table" \
  test ! -e "$home/orvelt.exe" -a ! -e "$home/fleet.csv"

# A machine outside the table is not touched, and nothing is kept for detection.
rm -rf "$home"
machine pc9.bin PC9
script install.cmd
expect "install on a machine outside the table: 14" status_is $? 14
expect "install on a machine outside the table: nothing in the fixed folder" test ! -e "$home/orvelt.exe"

# The imaging step on a new machine, with a date of its own (this prefix's WMI is the
# maker's provider alone; Wine's own WMI gives the date below).
printf '@echo 20261231\r\n' >"$scratch/package/today.cmd"
machine image.bin PC3
script image.cmd Win11
expect "imaging on a new machine: 0" status_is $? 0
expect "imaging: the image" test "$(field PRELOADPROFILE.IMAGE)" = Win11
expect "imaging: the date" test "$(field PRELOADPROFILE.IMAGEDATE)" = 20261231
script image.cmd
expect "imaging without a name: 1" status_is $? 1

# Today's date from Wine's own WMI, as YYYYMMDD.
before=$(date +%Y%m%d)
got=$(cd "$deploy" && WINEPREFIX=$plain_prefix timeout 120 wine cmd /c today.cmd </dev/null | tr -d '\r')
after=$(date +%Y%m%d)
if [ "$got" = "$before" ] || [ "$got" = "$after" ]; then
  echo "ok: today.cmd gives $got"
else
  echo "FAILED: today.cmd gives '$got', not $before"
  failed=1
fi
exit $failed
