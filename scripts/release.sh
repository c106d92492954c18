#!/usr/bin/env bash
# Makes dist/orvelt-<version>-windows.zip: the 32-bit and the 64-bit orvelt.exe, their
# Windows Installer packages orvelt-<version>-x86.msi and -x64.msi (packaging/msi.sh),
# the documentation and a SHA256SUMS file. Each exe and each package is built twice, the
# exes from clean, in two different folders, and the two must be byte-identical; the zip
# has fixed time stamps, permissions and order, so the same commit gives the same zip on
# any machine with the same Debian packages. With sign.sh options after "--", both exes
# are signed first, then the packages that hold them (a signature's time stamp differs
# from one signing to the next, and so does the zip). --help-link gives the support
# address that Programs and Features shows for the packages.
#
#   scripts/release.sh [--help-link URL] [-- sign.sh options]
#   e.g. scripts/release.sh -- --cert chain.pem --pkcs11-module /usr/lib/x86_64-linux-gnu/opensc-pkcs11.so \
#          --key "pkcs11:token=Signing;object=orvelt;type=private" --timestamp http://tsa.example/
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

sign_options=()
msi_options=()
if [ "${1:-}" = --help-link ] && [ $# -ge 2 ]; then
  msi_options=(--help-link "$2")
  shift 2
fi
if [ $# -gt 0 ]; then
  [ "$1" = -- ] || { echo "usage: scripts/release.sh [--help-link URL] [-- sign.sh options]" >&2; exit 2; }
  shift
  sign_options=("$@")
fi

scripts/install-deps.sh release

work=build/release
rm -rf "$work"
mkdir -p "$work" dist

# preset, folder in the zip
targets=("windows x86" "windows64 x64")
# Two folders whose names differ in length, so that a build path in the exe would show.
builds=(first the-second-build)

for target in "${targets[@]}"; do
  read -r preset _ <<<"$target"
  for build in "${builds[@]}"; do
    folder=$work/$build/$preset
    mkdir -p "$work/$build"
    cmake --preset "$preset" -B "$folder" -DORVELT_BUILD_TESTS=OFF >"$folder.log" 2>&1 ||
      { cat "$folder.log"; exit 1; }
    cmake --build "$folder" --target orvelt -j "$(nproc)" >>"$folder.log" 2>&1 ||
      { cat "$folder.log"; exit 1; }
  done
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/first/windows/CMakeCache.txt")
[ -n "$version" ] || { echo "release.sh: no project version in the build" >&2; exit 1; }

sum() { sha256sum "$1" | cut -d' ' -f1; }
for target in "${targets[@]}"; do
  read -r preset _ <<<"$target"
  one=$work/${builds[0]}/$preset/orvelt.exe
  two=$work/${builds[1]}/$preset/orvelt.exe
  echo "$preset: $(stat -c %s "$one") bytes, sha256 $(sum "$one") ($one)"
  echo "$preset: $(stat -c %s "$two") bytes, sha256 $(sum "$two") ($two)"
  if ! cmp -s "$one" "$two"; then
    echo "release.sh: the two builds of the $preset exe differ: the build is not reproducible" >&2
    exit 1
  fi
done

# The exes to ship, signed when asked.
mkdir -p "$work/exe/x86" "$work/exe/x64"
for target in "${targets[@]}"; do
  read -r preset folder <<<"$target"
  cp "$work/${builds[0]}/$preset/orvelt.exe" "$work/exe/$folder/orvelt.exe"
done
if [ ${#sign_options[@]} -gt 0 ]; then
  scripts/sign.sh "${sign_options[@]}" "$work/exe/x86/orvelt.exe" "$work/exe/x64/orvelt.exe"
fi

# The commit's time, or SOURCE_DATE_EPOCH when given: never the time of the build.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || true)}
[ -n "$epoch" ] || { echo "release.sh: set SOURCE_DATE_EPOCH outside a git checkout" >&2; exit 1; }
export SOURCE_DATE_EPOCH=$epoch

name=orvelt-$version
# The packages of the exes to ship, each built in both folders, then signed when asked.
mkdir -p "$work/msi"
packages=()
for target in "${targets[@]}"; do
  read -r _ arch <<<"$target"
  package=$name-$arch.msi
  for build in "${builds[@]}"; do
    packaging/msi.sh "${msi_options[@]}" "$arch" "$version" "$work/exe/$arch/orvelt.exe" \
      "$work/$build/$package" >"$work/$build/$package.log" 2>&1 ||
      { cat "$work/$build/$package.log"; exit 1; }
  done
  one=$work/${builds[0]}/$package
  two=$work/${builds[1]}/$package
  echo "$arch package: $(stat -c %s "$one") bytes, sha256 $(sum "$one") ($one)"
  echo "$arch package: $(stat -c %s "$two") bytes, sha256 $(sum "$two") ($two)"
  if ! cmp -s "$one" "$two"; then
    echo "release.sh: the two builds of $package differ: the package is not reproducible" >&2
    exit 1
  fi
  cp "$one" "$work/msi/$package"
  packages+=("$package")
done
if [ ${#sign_options[@]} -gt 0 ]; then
  scripts/sign.sh "${sign_options[@]}" "${packages[@]/#/$work/msi/}"
fi

documents=(README.md docs/administrators.md docs/area-format.md docs/deploying.md
  docs/recipes.md docs/troubleshooting.md docs/spreadsheets.md docs/databases.md
  docs/orvelt-json.schema.json docs/screenshots/*.png deploy/*.cmd deploy/*.ps1 deploy/*.mof)

# stage FOLDER ORDER: the zip's tree, its files copied in the given order (forward or
# reverse) so that two stagings differ in everything but what the zip must hold.
stage() {
  local top=$1/$name order=$2 files
  files=(x86/orvelt.exe x64/orvelt.exe "${packages[@]}" "${documents[@]}")
  [ "$order" = forward ] || files=($(printf '%s\n' "${files[@]}" | tac))
  mkdir -p "$top"
  for file in "${files[@]}"; do
    mkdir -p "$top/$(dirname "$file")"
    case $file in
      x86/* | x64/*) cp "$work/exe/$file" "$top/$file" ;;
      *.msi) cp "$work/msi/$file" "$top/$file" ;;
      *) cp "$file" "$top/$file" ;;
    esac
  done
  (cd "$top" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort |
    xargs -d '\n' sha256sum >SHA256SUMS)
  find "$top" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
  find "$top" -exec touch -h -d "@$epoch" {} +
}

# zip_tree FOLDER ZIP: entries in byte order, no extra fields, no directory entries.
zip_tree() {
  rm -f "$2"
  (cd "$1" && find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -X -D -q -9 "$2" -@)
}

stage "$work/stage-a" forward
stage "$work/stage-b" reverse
zip_tree "$work/stage-a" "$root/$work/a.zip"
zip_tree "$work/stage-b" "$root/$work/b.zip"
if ! cmp -s "$work/a.zip" "$work/b.zip"; then
  echo "release.sh: two zips of the same files differ: the zip is not reproducible" >&2
  exit 1
fi

zip=dist/$name-windows.zip
mv "$work/a.zip" "$zip"
(cd dist && sha256sum "$name-windows.zip" >"$name-windows.zip.sha256")
echo "$zip: $(stat -c %s "$zip") bytes, sha256 $(sum "$zip")"
echo "contents (SHA256SUMS):"
sed 's/^/  /' "$work/stage-a/$name/SHA256SUMS"
