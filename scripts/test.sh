#!/usr/bin/env bash
# The whole test suite: host unit and end-to-end tests, then the Windows build with its
# unit tests and end-to-end suite under Wine. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh all

echo "== host =="
cmake --preset host
cmake --build --preset host
ctest --preset host

echo "== windows (under Wine) =="
export WINEDEBUG=-all
unset DISPLAY
cmake --preset windows
cmake --build --preset windows
ctest --preset windows
