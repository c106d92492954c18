#!/bin/bash
# The Windows Installer packages under Wine's msiexec, each case in a private prefix of
# its own (no maker provider: the packages need none, and -version answers without it).
#
#   msi_test.sh lifecycle WORK x86|x64 win32|win64 EXE VERSION
#       packages of VERSION and of the next patch version, built from EXE by
#       packaging/msi.sh: installed quietly, run, replaced by the higher one, the lower
#       one refused over it, uninstalled without a trace
#   msi_test.sh signed WORK x86|x64 win32|win64 EXE VERSION SIGN_SH
#       the package signed by scripts/sign.sh with a throwaway certificate: verified,
#       and installed
#   msi_test.sh refused WORK EXE VERSION
#       the x64 package of EXE refused by a 32-bit Windows, leaving nothing
#   msi_test.sh side-by-side WORK X86_MSI X64_MSI VERSION
#       both widths in one 64-bit Windows, apart, each uninstalled alone
set -uo pipefail

mode=$1
work=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
source_root=$(dirname "$(dirname "$here")")
msi_sh=$source_root/packaging/msi.sh
help_link=$(sed -n 's/^help_link=//p' "$msi_sh")

failed=0
fail() { echo "FAILED: $*"; failed=1; }
ok() { echo "ok: $*"; }

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

make_prefix() {
  bash "$here/make_prefix.sh" "$WINEPREFIX" plain "$1" >"$work/prefix.log" 2>&1 ||
    { cat "$work/prefix.log"; exit 1; }
}

# Wine hands a status above 255 (1603, 1633) to Linux cut to its low byte: a batch file
# on the Windows side prints it whole.
printf '@echo off\r\nstart "" /wait msiexec.exe %%*\r\necho msiexec: %%errorlevel%%\r\n' \
  >"$work/msiexec.cmd"
step=0
# msiexec WANTED ARGUMENTS...: runs msiexec, its verbose log in the work folder.
msiexec() {
  local wanted=$1 got
  shift
  step=$((step + 1))
  local log=$work/msiexec-$step.log
  got=$(timeout 300 wine cmd /c "$(winepath -w "$work/msiexec.cmd")" "$@" /l*v "$(winepath -w "$log")" \
    </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/^msiexec: //p')
  wineserver -w
  if [ "$got" = "$wanted" ]; then
    ok "msiexec $* ends $got"
  else
    fail "msiexec $* ends '${got:-nothing}', not $wanted (log: $log)"
  fi
}

# Our entries in Programs and Features, one line each: key, name, version, publisher,
# help link. Both registry views of a 64-bit prefix, in case a 32-bit package lands in
# the other one.
entries() {
  local views=("")
  [ "$prefix_arch" = win32 ] || views=(/reg:64 /reg:32)
  for view in "${views[@]}"; do
    # shellcheck disable=SC2086
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s $view 2>/dev/null
  done | tr -d '\r' | awk '
    function flush() { if (name ~ /^Orvelt /) print key "|" name "|" version "|" publisher "|" link; name = "" }
    /^HKEY_/ { flush(); key = $0; sub(/.*\\/, "", key); version = publisher = link = ""; next }
    { value = $0; sub(/^ *[A-Za-z]+ +REG_[A-Z_]+ */, "", value) }
    $1 == "DisplayName" { name = value }
    $1 == "DisplayVersion" { version = value }
    $1 == "Publisher" { publisher = value }
    $1 == "HelpLink" { link = value }
    END { flush() }' | sort -u
}
property() { msiinfo export "$1" Property | tr -d '\r' | sed -n "s/^$2\t//p"; }

# expect_entries WHAT LINE...: exactly these entries.
expect_entries() {
  local what=$1 wanted got
  shift
  wanted=$(printf '%s\n' "$@" | sed '/^$/d' | sort)
  got=$(entries)
  if [ "$got" = "$wanted" ]; then ok "$what"; else
    fail "$what: Programs and Features holds"
    echo "${got:-  (no entry)}" | sed 's/^/  /'
    echo "  instead of"
    echo "${wanted:-  (no entry)}" | sed 's/^/  /'
  fi
}
entry() {  # entry MSI BITS VERSION: the line of that package's entry
  echo "$(property "$1" ProductCode)|Orvelt ($2-bit)|$3|Orvelt|$help_link"
}

# The files a page links to, from the folder above docs/ ("docs/x.md", "CHANGES.md").
linked_from() {
  grep -o '](\([^)#:]*\))' "$source_root/$1" | sed 's/^](//; s/)$//' |
    while read -r link; do realpath -m --relative-to="$source_root" "$source_root/$(dirname "$1")/$link"; done
}

# expect_installed FOLDER EXE WHAT: the exe, the administrators' README at the top, and the
# guide and that README with every file they link to, as in the sources, and nothing else;
# the exe runs.
expect_installed() {
  local folder=$1 exe=$2 what=$3 version=$4 wanted got output status
  if [ ! -d "$folder" ]; then
    fail "$what: no folder $folder"
    return
  fi
  wanted=$({
    echo orvelt.exe
    echo README.md
    echo docs/administrators.md
    echo docs/README.md
    linked_from docs/administrators.md
    linked_from docs/README.md
  } | sort -u)
  got=$(cd "$folder" && find . -type f -printf '%P\n' | sort)
  [ "$got" = "$wanted" ] || fail "$what: the folder holds"$'\n'"$got"$'\n'"instead of"$'\n'"$wanted"
  cmp -s "$folder/orvelt.exe" "$exe" || fail "$what: the installed orvelt.exe is not $exe"
  for file in $(echo "$wanted" | grep -v -e '^orvelt.exe$' -e '^README.md$'); do
    cmp -s "$folder/$file" "$source_root/$file" || fail "$what: $file is not the one of the sources"
  done
  "$source_root/packaging/top-readme.sh" "$source_root/docs/README.md" | cmp -s "$folder/README.md" - ||
    fail "$what: README.md is not docs/README.md made relative to the folder"
  output=$(cd "$work" && timeout 120 wine "$(winepath -w "$folder/orvelt.exe")" -console -version </dev/null 2>&1 | tr -d '\r')
  status=$?
  if [ $status -eq 0 ] && [ "${output%%$'\n'*}" = "Orvelt $version" ]; then
    ok "$what: the installed orvelt.exe -console -version prints 'Orvelt $version'"
  else
    fail "$what: the installed orvelt.exe -console -version: status $status, output '$output'"
  fi
}

expect_gone() {
  if [ -e "$1" ]; then
    fail "$2: left behind:"
    find "$1" | sed 's/^/  /'
  else
    ok "$2: $(basename "$(dirname "$1")")/Orvelt is gone"
  fi
}

# What the package holds, as Windows Installer reads it.
check_package() {
  local msi=$1 arch=$2 version=$3 actions
  [ "$(property "$msi" ALLUSERS)" = 1 ] || fail "$msi: not per machine (ALLUSERS)"
  [ "$(property "$msi" ProductVersion)" = "$version" ] || fail "$msi: not version $version"
  [ "$(property "$msi" REBOOT)" = ReallySuppress ] || fail "$msi: may restart Windows (REBOOT)"
  [ "$(property "$msi" MSIRESTARTMANAGERCONTROL)" = Disable ] ||
    fail "$msi: may close a running orvelt.exe (MSIRESTARTMANAGERCONTROL)"
  # The guide gives the upgrade codes, for detection rules and supersedence.
  grep -qF "$arch \`$(property "$msi" UpgradeCode)\`" "$source_root/docs/administrators.md" ||
    fail "$msi: the guide does not give the $arch upgrade code $(property "$msi" UpgradeCode)"
  [ "$(msiinfo export "$msi" CustomAction | tr -d '\r' | sed 1,3d)" = "" ] || fail "$msi: has a custom action"
  actions=$(msiinfo export "$msi" InstallExecuteSequence | tr -d '\r' | cut -f1)
  ! echo "$actions" | grep -qE '^(ScheduleReboot|ForceReboot)$' || fail "$msi: restarts Windows"
  case $arch in
    x86) template='Intel;1033' ;;
    x64) template='x64;1033' ;;
  esac
  [ "$(msiinfo suminfo "$msi" | sed -n 's/^Template: //p')" = "$template" ] ||
    fail "$msi: not for $arch Windows"
}

case $mode in
  lifecycle)
    arch=$1 prefix_arch=$2 exe=$3 version=$4
    IFS=. read -r major minor patch <<<"$version"
    higher=$major.$minor.$((patch + 1))
    bits=32 && [ "$arch" = x64 ] && bits=64
    low=$work/orvelt-$version-$arch.msi
    high=$work/orvelt-$higher-$arch.msi
    "$msi_sh" "$arch" "$version" "$exe" "$low" || exit 1
    "$msi_sh" "$arch" "$higher" "$exe" "$high" || exit 1
    check_package "$low" "$arch" "$version"
    [ "$(property "$low" UpgradeCode)" = "$(property "$high" UpgradeCode)" ] ||
      fail "the two versions have different upgrade codes"
    [ "$(property "$low" ProductCode)" != "$(property "$high" ProductCode)" ] ||
      fail "the two versions have one product code"

    make_prefix "$prefix_arch"
    program_files="Program Files"
    [ "$arch/$prefix_arch" = x86/win64 ] && program_files="Program Files (x86)"
    folder=$WINEPREFIX/drive_c/$program_files/Orvelt

    msiexec 0 /i "$(winepath -w "$low")" /qn
    expect_installed "$folder" "$exe" "$version installed" "$version"
    expect_entries "$version installed: one entry" "$(entry "$low" $bits "$version")"

    msiexec 0 /i "$(winepath -w "$high")" /qn
    expect_installed "$folder" "$exe" "$higher over $version" "$version"
    expect_entries "$higher over $version: one entry, $higher's" "$(entry "$high" $bits "$higher")"

    # Windows Installer's "fatal error": the launch condition of a downgrade.
    msiexec 1603 /i "$(winepath -w "$low")" /qn
    expect_entries "$version refused over $higher: $higher's entry alone" "$(entry "$high" $bits "$higher")"
    expect_installed "$folder" "$exe" "$version refused over $higher" "$version"

    msiexec 0 /x "$(winepath -w "$high")" /qn
    expect_entries "$higher uninstalled: no entry"
    expect_gone "$folder" "$higher uninstalled"
    ;;

  signed)
    arch=$1 prefix_arch=$2 exe=$3 version=$4 sign=$5
    msi=$work/orvelt-$version-$arch.msi
    "$msi_sh" "$arch" "$version" "$exe" "$msi" || exit 1
    cp "$msi" "$work/unsigned.msi"
    (cd "$work" && openssl req -x509 -newkey rsa:2048 -nodes -keyout signer.key -out signer.pem \
      -days 30 -subj "/CN=Orvelt test publisher" -addext basicConstraints=critical,CA:true \
      -addext keyUsage=critical,digitalSignature,keyCertSign -addext extendedKeyUsage=codeSigning \
      -addext subjectKeyIdentifier=hash) >"$work/openssl.log" 2>&1 || { cat "$work/openssl.log"; exit 1; }
    "$sign" --cert "$work/signer.pem" --key "$work/signer.key" "$msi" >"$work/sign.log" 2>&1 ||
      { cat "$work/sign.log"; exit 1; }
    verify() { osslsigncode verify -in "$1" -CAfile "$work/signer.pem" >"$1.verify.log" 2>&1; }
    if verify "$msi" && grep -q '^Signature verification: ok' "$msi.verify.log" &&
      grep -qE 'Message digest algorithm *: SHA256' "$msi.verify.log"; then
      ok "the signed package verifies, SHA-256"
    else
      fail "the signed package does not verify:"
      cat "$msi.verify.log"
    fi
    if verify "$work/unsigned.msi"; then fail "the unsigned package verifies"; fi
    # Signing adds a signature and changes nothing Windows Installer reads.
    for table in Property File Component InstallExecuteSequence; do
      [ "$(msiinfo export "$msi" $table)" = "$(msiinfo export "$work/unsigned.msi" $table)" ] ||
        fail "signing changed the $table table"
    done
    make_prefix "$prefix_arch"
    folder=$WINEPREFIX/drive_c/"Program Files"/Orvelt
    [ "$arch/$prefix_arch" = x86/win64 ] && folder=$WINEPREFIX/drive_c/"Program Files (x86)"/Orvelt
    msiexec 0 /i "$(winepath -w "$msi")" /qn
    expect_installed "$folder" "$exe" "the signed package installed" "$version"
    msiexec 0 /x "$(winepath -w "$msi")" /qn
    expect_gone "$folder" "the signed package uninstalled"
    ;;

  refused)
    exe=$1 version=$2 prefix_arch=win32
    msi=$work/orvelt-$version-x64.msi
    "$msi_sh" x64 "$version" "$exe" "$msi" || exit 1
    check_package "$msi" x64 "$version"
    make_prefix win32
    # "This installation package is not supported by this processor type."
    msiexec 1633 /i "$(winepath -w "$msi")" /qn
    expect_entries "the x64 package in 32-bit Windows: no entry"
    expect_gone "$WINEPREFIX/drive_c/Program Files/Orvelt" "the x64 package in 32-bit Windows"
    ;;

  side-by-side)
    x86=$(realpath "$1") x64=$(realpath "$2") version=$3 prefix_arch=win64
    check_package "$x86" x86 "$version"
    check_package "$x64" x64 "$version"
    [ "$(property "$x86" UpgradeCode)" != "$(property "$x64" UpgradeCode)" ] ||
      fail "the two widths share an upgrade code"
    make_prefix win64
    folder32=$WINEPREFIX/drive_c/"Program Files (x86)"/Orvelt
    folder64=$WINEPREFIX/drive_c/"Program Files"/Orvelt
    extract() {  # the exe of a package, as the package holds it
      mkdir -p "$work/$2" && (cd "$work/$2" && msiextract "$1" >/dev/null) &&
        find "$work/$2" -name orvelt.exe -print -quit
    }
    exe32=$(extract "$x86" x86) exe64=$(extract "$x64" x64)
    msiexec 0 /i "$(winepath -w "$x86")" /qn
    msiexec 0 /i "$(winepath -w "$x64")" /qn
    expect_entries "both widths installed: two entries" "$(entry "$x86" 32 "$version")" \
      "$(entry "$x64" 64 "$version")"
    expect_installed "$folder32" "$exe32" "x86 beside x64" "$version"
    expect_installed "$folder64" "$exe64" "x64 beside x86" "$version"
    # By product code, as Programs and Features and deployment tools uninstall.
    msiexec 0 /x "$(property "$x86" ProductCode)" /qn
    expect_entries "x86 uninstalled: x64's entry alone" "$(entry "$x64" 64 "$version")"
    expect_gone "$folder32" "x86 uninstalled"
    expect_installed "$folder64" "$exe64" "x64 after x86 uninstalled" "$version"
    msiexec 0 /x "$(property "$x64" ProductCode)" /qn
    expect_entries "x64 uninstalled: no entry"
    expect_gone "$folder64" "x64 uninstalled"
    ;;

  *)
    echo "msi_test.sh: no mode '$mode'" >&2
    exit 2
    ;;
esac
exit $failed
