#!/usr/bin/env bash
# The whole test suite: host unit and end-to-end tests, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, a minute of fuzzing per fuzz target, then the Windows build
# with its unit tests and end-to-end suite under Wine. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh all

echo "== host =="
cmake --preset host
cmake --build --preset host
ctest --preset host
build/host/orvelt_unit_tests --gtest_filter='FaultSweep.*' | grep '^fault sweep:'

echo "== host under AddressSanitizer and UndefinedBehaviorSanitizer =="
cmake --preset host-asan
cmake --build --preset host-asan
ctest --preset host-asan

echo "== fuzzing =="
scripts/fuzz.sh

echo "== windows (under Wine) =="
export WINEDEBUG=-all
unset DISPLAY
cmake --preset windows
cmake --build --preset windows
ctest --preset windows
