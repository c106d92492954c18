#!/usr/bin/env bash
# Builds one Windows Installer package of Orvelt with wixl (Debian's wixl, msitools 0.101)
# from packaging/orvelt.wxs: orvelt.exe and the guide (docs/, with the files it links to),
# installed per machine to "Program Files\Orvelt" of the package's width.
#
#   packaging/msi.sh [--help-link URL] x86|x64 VERSION EXE OUTPUT.msi
#
# The same inputs give the same bytes. wixl draws a random package code and stamps the
# build time, so the clock is frozen at SOURCE_DATE_EPOCH (default: the time of the
# checkout's last commit), the product code is derived from the upgrade code and the
# version, and the package code from the upgrade code and the package's own bytes.
set -euo pipefail

fail() {
  echo "msi.sh: $*" >&2
  exit 1
}
usage() {
  sed -n '5,6p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

# Where administrators find help, in Programs and Features.
help_link=https://orvelt.example/help
if [ "${1:-}" = --help-link ]; then
  [ $# -ge 2 ] || usage
  help_link=$2
  shift 2
fi
[ $# -eq 4 ] || usage
arch=$1 version=$2 exe=$3 output=$4
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

# Each width has its own upgrade code, for ever (the reason is in orvelt.wxs). A new code
# here would make the next version install beside the old one instead of replacing it.
case $arch in
  x86) upgrade_code=EBE42FE1-3C59-4145-A6CD-30D02E9F7133 wixl_arch=x86 machine=014c ;;
  x64) upgrade_code=28C929D1-F9DD-407A-BD03-1580587A2E68 wixl_arch=x64 machine=8664 ;;
  *) fail "the width is x86 or x64, not '$arch'" ;;
esac
# Windows Installer compares three fields of at most 255, 255 and 65535.
[[ $version =~ ^(0|[1-9][0-9]{0,2})\.(0|[1-9][0-9]{0,2})\.(0|[1-9][0-9]{0,4})$ ]] &&
  [ "${BASH_REMATCH[1]}" -le 255 ] && [ "${BASH_REMATCH[2]}" -le 255 ] &&
  [ "${BASH_REMATCH[3]}" -le 65535 ] || fail "'$version' is no package version (MAJOR.MINOR.PATCH, at most 255.255.65535)"
[ -f "$exe" ] || fail "no such file: $exe"
pe=$(od -An -tu4 -j 60 -N4 "$exe" | tr -d ' ')
[ "$(od -An -tx2 -j $((pe + 4)) -N2 "$exe" | tr -d ' ')" = $machine ] ||
  fail "$exe is not the $arch exe"
[[ $help_link =~ ^https?://[^[:space:]]+$ ]] || fail "the help link '$help_link' is no web address"
for tool in wixl msibuild msiinfo faketime python3; do
  command -v $tool >/dev/null || fail "$tool is missing (Debian packages wixl, msitools, faketime, python3)"
done

epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)}
[[ $epoch =~ ^[0-9]+$ ]] || fail "set SOURCE_DATE_EPOCH outside a git checkout"
clock=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')

# A name-based (version 5) UUID in the namespace of the upgrade code.
derived_code() {
  python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2])).upper())' \
    "$upgrade_code" "$1"
}
product_code=$(derived_code "product $version")

mkdir -p "$(dirname "$output")"
output_folder=$(cd "$(dirname "$output")" && pwd)
work=$(mktemp -d "$output_folder/.msi.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The files as the package installs them; wixl takes its sources from the current folder.
files=$work/files
mkdir -p "$files/docs/screenshots"
cp "$exe" "$files/orvelt.exe"
cp "$root/docs/administrators.md" "$root/docs/area-format.md" "$root/docs/deploying.md" \
  "$root/docs/recipes.md" "$root/docs/troubleshooting.md" "$root/docs/spreadsheets.md" \
  "$root/docs/databases.md" "$root/docs/orvelt-json.schema.json" "$files/docs/"
cp "$root"/docs/screenshots/*.png "$files/docs/screenshots/"
find "$files" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
find "$files" -exec touch -h -d "@$epoch" {} +

frozen() { TZ=UTC faketime -f "$clock" "$@"; }
(cd "$files" && frozen wixl -a $wixl_arch -D Arch="$arch" -D Version="$version" \
  -D ProductCode="$product_code" -D UpgradeCode="$upgrade_code" -D HelpLink="$help_link" \
  -o "$work/package.msi" "$here/orvelt.wxs") >"$work/wixl.log" 2>&1 ||
  { cat "$work/wixl.log" >&2; fail "wixl failed"; }
# wixl prints GLib's criticals and goes on: a package built past one is not trusted.
[ ! -s "$work/wixl.log" ] || { cat "$work/wixl.log" >&2; fail "wixl complained"; }

summary() { TZ=UTC msiinfo suminfo "$work/package.msi" | sed -n "s/^$1: //p"; }
subject=$(summary Subject) author=$(summary Author) template=$(summary Template)
set_package_code() { frozen msibuild "$work/package.msi" -s "$subject" "$author" "$template" "{$1}"; }
# The package code names these bytes: the package with a zero code, hashed.
set_package_code 00000000-0000-0000-0000-000000000000
package_code=$(derived_code "package $(sha256sum "$work/package.msi" | cut -d' ' -f1)")
set_package_code "$package_code"

[ "$(summary 'Revision number (UUID)')" = "{$package_code}" ] || fail "the package code did not stick"
[ "$(summary Created)" = "$(LC_ALL=C TZ=UTC date -u -d "@$epoch" '+%a %b %e %H:%M:%S %Y')" ] ||
  fail "the package's time is not the frozen clock ($(summary Created)): is faketime working?"
mv -f "$work/package.msi" "$output"
echo "$output: $arch, version $version, product code {$product_code}, package code {$package_code}"
