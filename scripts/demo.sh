#!/usr/bin/env bash
# Builds the host program and shows a real -get of a simulated machine with some content.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh host
cmake --preset host >/dev/null
cmake --build --preset host >/dev/null

export ORVELT_SIMULATED_FIRMWARE=build/demo-machine.bin
rm -f "$ORVELT_SIMULATED_FIRMWARE"
build/host/orvelt -silent -initialize
build/host/orvelt -silent -set OWNERDATA.OWNERNAME=Ann OWNERDATA.DEPARTMENT=Finance \
  LEASEDATA.LEASE_START_DATE=20241120 LEASEDATA.LEASE_TERM=36 \
  USERDEVICE.Room=4.12 NETWORKCONNECTION.NUMNICS=1 NETWORKCONNECTION.GATEWAY=10.0.0.1 \
  NETWORKCONNECTION.IPADDRESS1=10.0.0.5 NETWORKCONNECTION.SUBNETMASK1=255.255.255.0 \
  NETWORKCONNECTION.SYSTEMNAME=PC042
echo "\$ ORVELT_SIMULATED_FIRMWARE=$ORVELT_SIMULATED_FIRMWARE build/host/orvelt -get" >&2
build/host/orvelt -get
