#!/usr/bin/env bash
# Takes the pictures of the administrators' guide: the real boxes of orvelt.exe, under
# Wine on a virtual X display, against the simulated maker provider.
# Usage: docs/screenshots/make.sh [PICTURE...]   (writes docs/screenshots/*.png, or only the
# named ones: make.sh version)
set -euo pipefail
only=("$@")
cd "$(dirname "$0")/../.."
root=$PWD
out=$root/docs/screenshots
exe=$root/build/windows/orvelt.exe

scripts/install-deps.sh all
for tool in Xvfb:xvfb xdotool:xdotool import:imagemagick; do
  command -v "${tool%%:*}" >/dev/null || apt-get install -y -q "${tool#*:}" >/dev/null
done

cmake --preset windows >/dev/null
cmake --build --preset windows --target orvelt orvelt_test_provider >/dev/null

work=build/screenshots
rm -rf "$work" && mkdir -p "$work"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=$PWD/$work/prefix
bash tests/wine/make_prefix.sh "$WINEPREFIX" "$PWD/build/windows/orvelt_test_provider.dll" >/dev/null 2>&1
export ORVELT_TEST_STATE=$PWD/$work/machine.bin ORVELT_TEST_REAL_BOXES=1
unset ORVELT_TEST_LOG ORVELT_TEST_SCENARIO

# The server picks a free display and tells its number.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
trap 'wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.2; done
export DISPLAY=:$(cat "$work/display")

orvelt() { wine "$exe" "$@"; }

# shot <picture> <arguments...>: the box on a Wine desktop of its own (so that Wine draws
# its frame and caption), cut out of the desktop; then the run is ended unanswered.
shot() {
  local picture=$1
  shift
  if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " == *" $picture "* ]]; then
    return 0
  fi
  wine explorer /desktop=shot,1000x900 "$exe" "$@" >/dev/null 2>&1 &
  local pid=$! desktop
  desktop=$(timeout 60 xdotool search --sync --name '^shot - Wine desktop$' 2>/dev/null | head -1)
  sleep 3
  import -window "$desktop" -trim +repage "$out/$picture.png"
  wineserver -k 2>/dev/null || true
  wait $pid || true
  echo "${out#"$root"/}/$picture.png"
}

orvelt -silent -initialize
orvelt -silent -set OWNERDATA.OWNERNAME=Ann OWNERDATA.DEPARTMENT=Finance \
  "OWNERDATA.LOCATION=Building 4" LEASEDATA.LEASE_START_DATE=20241120 LEASEDATA.LEASE_TERM=36 \
  USERDEVICE.Room=4.12 NETWORKCONNECTION.NUMNICS=1 NETWORKCONNECTION.GATEWAY=10.0.0.1 \
  NETWORKCONNECTION.IPADDRESS1=10.0.0.5 NETWORKCONNECTION.SUBNETMASK1=255.255.255.0 \
  NETWORKCONNECTION.SYSTEMNAME=PC042
shot get -get
shot confirm -set OWNERDATA.PHONE_NUMBER=555-0142
shot usage -help
long=$(printf 'x%.0s' $(seq 50))
shot too-small -set "OWNERDATA.OWNERNAME=$long" "OWNERDATA.DEPARTMENT=$long" \
  "OWNERDATA.LOCATION=$long" "OWNERDATA.PHONE_NUMBER=$long" "OWNERDATA.OWNERPOSITION=$long"
shot check -check -set OWNERDATA.PHONE_NUMBER=555-0142 "OWNERDATA.LOCATION=Building 2"
shot version -version
# A key twice, in another case: the table is refused before anything is applied. Run
# beside the table, so that the box names it as an administrator would type it.
printf '%s\r\n' SERIAL,OWNERDATA.OWNERNAME,OWNERDATA.LOCATION "5CG1234XYZ,Ann Smith,Building 4" \
  "5CG1234XZZ,Bob Jones,Building 2" "5cg1234xyz,Carl Berg,Building 3" >"$work/fleet.csv"
(cd "$work" && shot table-refused -set-from-table fleet.csv)
