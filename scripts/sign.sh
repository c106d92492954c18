#!/usr/bin/env bash
# Signs Windows programs and installer packages (.msi) with a code-signing certificate
# (Authenticode, SHA-256) through osslsigncode. Each file is signed in place: the signed
# copy is written beside it and renamed over it, so a failure leaves the file as it was.
#
#   scripts/sign.sh --cert CHAIN (--key KEYFILE | --pkcs12 FILE | --pkcs11-module MODULE --key URI)
#                   [--pass-file FILE] [--timestamp URL]... [--pkcs11-engine ENGINE]
#                   [--description TEXT] [--url URL] FILE...
#
#   --cert FILE           the certificate, then any intermediate certificates (PEM or DER)
#   --key FILE            the private key in a file (PEM or DER)
#   --pkcs12 FILE         certificate and key in one PKCS#12 (.pfx) file, in place of both
#   --pkcs11-module FILE  the token's PKCS#11 library; --key is then the key's PKCS#11 URI,
#                         e.g. "pkcs11:token=Signing;object=orvelt;type=private"
#   --pkcs11-engine FILE  OpenSSL's PKCS#11 engine, when it is not where OpenSSL looks
#   --pass-file FILE      the key's password or the token's PIN, first line of FILE
#   --timestamp URL       an RFC 3161 time-stamp server; more than one are tried in order.
#                         Without one the signature is valid only while the certificate is.
#   --description TEXT    the program's name in the signature (default "Orvelt")
#   --url URL             the publisher's web address in the signature
set -euo pipefail

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
}
fail() {
  echo "sign.sh: $*" >&2
  exit 1
}

certificate='' key='' pkcs12='' module='' engine='' pass_file='' description=Orvelt url=''
timestamps=()
files=()
while [ $# -gt 0 ]; do
  case $1 in
    --cert | --key | --pkcs12 | --pkcs11-module | --pkcs11-engine | --pass-file | --timestamp | \
      --description | --url)
      [ $# -ge 2 ] || fail "$1 needs a value"
      case $1 in
        --cert) certificate=$2 ;;
        --key) key=$2 ;;
        --pkcs12) pkcs12=$2 ;;
        --pkcs11-module) module=$2 ;;
        --pkcs11-engine) engine=$2 ;;
        --pass-file) pass_file=$2 ;;
        --timestamp) timestamps+=("$2") ;;
        --description) description=$2 ;;
        --url) url=$2 ;;
      esac
      shift 2
      ;;
    -h | --help) usage ;;
    -*) fail "unknown option $1 (see --help)" ;;
    *)
      files+=("$1")
      shift
      ;;
  esac
done

command -v osslsigncode >/dev/null || fail "osslsigncode is missing (Debian package osslsigncode)"
[ ${#files[@]} -gt 0 ] || fail "no file to sign (see --help)"

signer=()
if [ -n "$pkcs12" ]; then
  [ -z "$certificate$key$module" ] || fail "--pkcs12 holds certificate and key: give neither --cert nor --key"
  [ -r "$pkcs12" ] || fail "cannot read $pkcs12"
  signer=(-pkcs12 "$pkcs12")
else
  [ -n "$certificate" ] || fail "--cert is missing"
  [ -n "$key" ] || fail "--key is missing"
  [ -r "$certificate" ] || fail "cannot read $certificate"
  signer=(-certs "$certificate" -key "$key")
  if [ -n "$module" ]; then
    [ -r "$module" ] || fail "cannot read the PKCS#11 module $module"
    [[ "$key" == pkcs11:* ]] || fail "with --pkcs11-module, --key is the key's pkcs11: URI"
    signer+=(-pkcs11module "$module")
    [ -z "$engine" ] || signer+=(-pkcs11engine "$engine")
  else
    [ -r "$key" ] || fail "cannot read $key"
  fi
fi
if [ -n "$pass_file" ]; then
  [ -r "$pass_file" ] || fail "cannot read $pass_file"
  signer+=(-readpass "$pass_file")
fi

options=(-h sha256 -n "$description")
[ -z "$url" ] || options+=(-i "$url")
for server in "${timestamps[@]}"; do options+=(-ts "$server"); done

for file in "${files[@]}"; do
  [ -f "$file" ] || fail "no such file: $file"
  signed=$(mktemp "$file.signing.XXXXXX")
  rm -f "$signed"
  if ! osslsigncode sign "${signer[@]}" "${options[@]}" -in "$file" -out "$signed" >"$signed.log" 2>&1; then
    cat "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    fail "$file was not signed and is unchanged"
  fi
  rm -f "$signed.log"
  chmod --reference="$file" "$signed"
  mv -f "$signed" "$file"
  echo "signed: $file"
done
