#!/usr/bin/env bash
# The whole test suite: the style of every C++ file, host unit and end-to-end tests, the
# same under AddressSanitizer and UndefinedBehaviorSanitizer, a minute of fuzzing per fuzz
# target, then the 32-bit and the 64-bit Windows builds with their unit tests and
# end-to-end suites under Wine (the 32-bit exe also in a 64-bit prefix), signed and
# verified, their installer packages under Wine's msiexec, and last the release zip from
# two clean builds of each exe and two builds of each package. Installs what it needs
# first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh all

echo "== format =="
# Every C++ file as .clang-format has it (fenced tables stay as written).
find app area edit firmware platform present bench tests \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --dry-run --Werror
echo "format: every C++ file keeps the style"
scripts/check_platform_room.sh

echo "== host =="
cmake --preset host
cmake --build --preset host
ctest --preset host
# The sweep runs as one test per machine and command; their counts added up.
build/host/orvelt_unit_tests --gtest_filter='Cases/FaultSweep.*' | awk '/^fault sweep:/ {
    runs += $3; faults += $5; probe += $8; read += $10; write += $12 }
  END { printf "fault sweep: %d runs, %d faults (probe %d, read %d, write %d)\n",
               runs, faults, probe, read, write; exit runs == 0 }'
# The same for the file steps of the commands that write a file.
build/host/orvelt_unit_tests --gtest_filter='Cases/FileFaultSweep.*' | awk '/^file fault sweep:/ {
    runs += $4; faults += $6 }
  END { printf "file fault sweep: %d runs, %d faults\n", runs, faults; exit runs == 0 }'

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

echo "== windows64 (under 64-bit Wine) =="
cmake --preset windows64
cmake --build --preset windows64
ctest --preset windows64

echo "== release =="
scripts/release.sh
# The zip holds the very exes that the suites above ran, and its sums hold.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
unpacked=build/release/unpacked
rm -rf "$unpacked" && mkdir -p "$unpacked"
unzip -q "dist/orvelt-$version-windows.zip" -d "$unpacked"
(cd "$unpacked/orvelt-$version" && sha256sum --quiet -c SHA256SUMS)
(cd dist && sha256sum --quiet -c "orvelt-$version-windows.zip.sha256")
cmp build/windows/orvelt.exe "$unpacked/orvelt-$version/x86/orvelt.exe"
cmp build/windows64/orvelt.exe "$unpacked/orvelt-$version/x64/orvelt.exe"
echo "release: dist/orvelt-$version-windows.zip holds the tested exes"
# Both packages with their sums, the very packages the Wine suites installed; then both
# widths side by side in one 64-bit prefix.
top=$unpacked/orvelt-$version
for arch in x86 x64; do
  grep -qE "^[0-9a-f]{64}  orvelt-$version-$arch.msi\$" "$top/SHA256SUMS" ||
    { echo "release: the zip's SHA256SUMS has no orvelt-$version-$arch.msi" >&2; exit 1; }
done
cmp build/windows/wine/msi-x86/orvelt-$version-x86.msi "$top/orvelt-$version-x86.msi"
cmp build/windows64/wine/msi-x64/orvelt-$version-x64.msi "$top/orvelt-$version-x64.msi"
bash tests/wine/msi_test.sh side-by-side build/release/msi-side-by-side \
  "$PWD/$top/orvelt-$version-x86.msi" "$PWD/$top/orvelt-$version-x64.msi" "$version"
echo "release: the zip holds the tested packages, and their two widths install side by side"
