#!/bin/bash
# The exe signed as an administrator signs it, with scripts/sign.sh and a throwaway
# certificate authority made here: once with a password-protected key file and a time
# stamp from a local RFC 3161 server, once with the key on a PKCS#11 token (SoftHSM).
# osslsigncode verify must accept each signature against that authority alone, and refuse
# it against another one and after a changed byte; a failed signing must leave the file
# as it was; and the signed exe must still work under Wine against the simulated provider.
#   signing_test.sh SIGN_SH WORK_FOLDER EXE      (WINEPREFIX: a prefix with the provider)
set -uo pipefail

sign=$1
work=$2
exe=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
# The time-stamp server is on this machine.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY

failed=0
fail() { echo "FAILED: $*"; failed=1; }
ok() { echo "ok: $*"; }
quietly() { "$@" >>setup.log 2>&1 || { echo "setup failed: $*"; cat setup.log; exit 1; }; }

# A root, a code-signing certificate and a time-stamping certificate under it, and a
# second root that has nothing to do with them.
quietly openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 \
  -subj "/CN=Orvelt test root" -addext basicConstraints=critical,CA:true \
  -addext keyUsage=critical,keyCertSign,cRLSign
issue() {
  quietly openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2"
  printf 'basicConstraints=CA:false\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' \
    "$3" >"$1.ext"
  quietly openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 \
    -extfile "$1.ext" -out "$1.pem"
}
issue signer "Orvelt test publisher" codeSigning
issue tsa "Orvelt test time stamps" critical,timeStamping
quietly openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 30 \
  -subj "/CN=Another root"
echo 'not the password' >wrong-password
echo 'correct horse' >password
quietly openssl pkey -in signer.key -aes256 -passout file:password -out signer-locked.key

cat >tsa.cnf <<CONFIG
[ tsa ]
default_tsa = test_tsa
[ test_tsa ]
serial = $work/tsa-serial
crypto_device = builtin
signer_cert = $work/tsa.pem
certs = $work/ca.pem
signer_key = $work/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
CONFIG
echo 01 >tsa-serial
timeout 600 python3 "$here/time_stamp_server.py" tsa.cnf port 2>tsa.log &
server=$!
trap 'kill $server 2>/dev/null' EXIT
for _ in $(seq 100); do [ -s port ] && break; sleep 0.1; done
[ -s port ] || { echo "the time-stamp server did not start"; cat tsa.log; exit 1; }
time_stamps=http://127.0.0.1:$(cat port)/

# SoftHSM keeps its token here; the key goes in as a PKCS#8 file.
module=/usr/lib/softhsm/libsofthsm2.so
export SOFTHSM2_CONF=$work/softhsm2.conf
mkdir tokens
echo "directories.tokendir = $work/tokens" >"$SOFTHSM2_CONF"
quietly softhsm2-util --init-token --free --label orvelt-test --pin 4711 --so-pin 0815
quietly openssl pkcs8 -topk8 -nocrypt -in signer.key -out signer.p8
quietly softhsm2-util --import signer.p8 --token orvelt-test --label orvelt --id 01 --pin 4711
echo 4711 >pin
token_key='pkcs11:token=orvelt-test;object=orvelt;type=private'

sum() { sha256sum "$1" | cut -d' ' -f1; }

# --- signing
cp "$exe" key-file.exe
cp "$exe" token.exe
"$sign" --cert signer.pem --key signer-locked.key --pass-file password \
  --timestamp "$time_stamps" key-file.exe >sign.log 2>&1 || { fail "sign with a key file"; cat sign.log; }
"$sign" --cert signer.pem --pkcs11-module "$module" --key "$token_key" --pass-file pin \
  token.exe >>sign.log 2>&1 || { fail "sign with a PKCS#11 token"; cat sign.log; }

cp "$exe" refused.exe
if "$sign" --cert signer.pem --key signer-locked.key --pass-file wrong-password refused.exe \
  >refused.log 2>&1; then
  fail "signing with a wrong password succeeded"
elif [ "$(sum refused.exe)" != "$(sum "$exe")" ] || ls refused.exe.* >/dev/null 2>&1; then
  fail "a failed signing changed the file or left a file beside it"
else
  ok "a failed signing leaves the file as it was"
fi

# --- verification
verify() { osslsigncode verify -in "$1" -CAfile "$2" -TSA-CAfile ca.pem >"$1.$3.log" 2>&1; }
for signed in key-file.exe token.exe; do
  if ! verify "$signed" ca.pem trusted; then
    fail "$signed does not verify"
    cat "$signed.trusted.log"
    continue
  fi
  grep -q '^Signature verification: ok' "$signed.trusted.log" || fail "$signed: verification not ok"
  grep -qE 'Message digest algorithm *: SHA256' "$signed.trusted.log" || fail "$signed: not SHA-256"
  grep -q 'Orvelt test publisher' "$signed.trusted.log" || fail "$signed: not our signer"
  ok "$signed verifies, SHA-256, signed by the test publisher"
  if [ $signed = token.exe ] && grep -q '^Timestamp Server Signature verification' "$signed.trusted.log"; then
    fail "$signed has a time stamp it was not given"
  fi
  if verify "$signed" other.pem untrusted; then fail "$signed verifies against another root"; fi
  [ "$(sum "$signed")" != "$(sum "$exe")" ] || fail "$signed is the unsigned file"
done
if grep -q '^Timestamp Server Signature verification: ok' key-file.exe.trusted.log; then
  ok "key-file.exe carries a verified RFC 3161 time stamp"
else
  fail "key-file.exe has no verified time stamp"
fi
if verify "$exe" ca.pem unsigned; then fail "the unsigned exe verifies"; fi

# One byte of the code changed: the signature no longer matches.
cp token.exe changed.exe
offset=$((0x1000 + 77))
byte=$(od -An -tu1 -j $offset -N1 changed.exe | tr -d ' ')
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
  dd of=changed.exe bs=1 seek=$offset conv=notrunc status=none
if verify changed.exe ca.pem trusted; then fail "a changed byte still verifies"; else ok "a changed byte fails verification"; fi

# --- the signed exe under Wine, against the simulated provider
for signed in key-file.exe token.exe; do
  folder=$work/run-${signed%.exe}
  mkdir -p "$folder"
  export ORVELT_TEST_STATE="Z:$folder/machine.osim" ORVELT_TEST_LOG="Z:$folder/provider.log"
  export ORVELT_TEST_BOX_LOG="Z:$folder/boxes.log"
  unset ORVELT_TEST_SCENARIO ORVELT_TEST_BOX_ANSWERS
  output=$(
    cd "$folder" &&
      timeout 120 wine "$work/$signed" -silent -initialize </dev/null &&
      timeout 120 wine "$work/$signed" -silent -set OWNERDATA.OWNERNAME=Signed </dev/null &&
      timeout 120 wine "$work/$signed" -silent -output-file export.txt -get </dev/null
  )
  status=$?
  if [ $status -ne 0 ] || [ -n "$output" ] ||
    [ "$(cat "$folder/export.txt" 2>/dev/null)" != $'OWNERDATA.OWNERNAME=Signed\r' ] ||
    [ -s "$folder/boxes.log" ]; then
    fail "the signed $signed under Wine: status $status, output '$output'"
  else
    ok "the signed $signed initializes, sets and exports under Wine"
  fi
done

exit $failed
