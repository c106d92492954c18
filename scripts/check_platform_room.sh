#!/usr/bin/env bash
# The operating system is reached from one room: no system header and no _WIN32 outside
# platform/windows, platform/posix, platform/stand_in and the firmware's two implementations
# (firmware/windows, firmware/stand_in). Tests and benchmarks may reach it directly.
set -euo pipefail
cd "$(dirname "$0")/.."

system='#include <(windows|unistd|fcntl|dirent|io|shellapi|wtsapi32|sddl|aclapi|objbase|oleauto|wbemcli|wrl/[a-z]+|sys/[a-z_]+)\.h>|_WIN32'
found=$(git ls-files '*.cpp' '*.h' |
  grep -v -E '^(platform/(windows|posix|stand_in)|firmware/(windows|stand_in)|tests|bench)/' |
  grep -v -E '(^|/)(test_[^/]*|[^/]*_test)\.(cpp|h)$' |
  xargs grep -n -E "$system" || true)
if [ -n "$found" ]; then
  echo "platform room: the operating system is reached outside platform/:" >&2
  echo "$found" >&2
  exit 1
fi
echo "platform room: no system header and no _WIN32 outside platform/ and the firmware's implementations"
