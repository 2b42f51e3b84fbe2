#!/usr/bin/env bash
# The installer signed by its build: osslsigncode finds a SHA-256 signature that chains to
# the test root, WinVerifyTrust under Wine trusts it with the test publisher as signer,
# the unsigned build and a copy changed after signing are refused, and the PKCS#12
# password shows in no build command.
#   signed_installer.sh SOURCE_DIR BUILD_DIR QyxSetupSigned.exe QyxSetup.exe
#                       qyx_check_signature.exe root.pem publisher.pass
set -u
src=$1 build=$2 signed=$3 unsigned=$4 check=$5 root=$6 pass=$7
status=0
fail() { echo "FAIL: $*"; status=1; }
# A host path as the prefix sees it (drive Z: is the host's root).
winepath_of() { printf 'Z:%s' "${1//\//\\}"; }
work=$build/e2e-signed
rm -rf "$work" && mkdir -p "$work"

# The same image with one byte of its code changed after signing.
cp "$signed" "$work/changed.exe"
offset=$(($(stat -c %s "$signed") / 3))
byte=$(od -An -tu1 -j "$offset" -N1 "$work/changed.exe" | tr -d ' ')
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
  dd of="$work/changed.exe" bs=1 seek="$offset" conv=notrunc status=none

out=$(osslsigncode verify -CAfile "$root" -in "$signed" 2>&1)
echo "$out" | grep -q "Signature verification: ok" || fail "osslsigncode does not verify the signed build: $out"
echo "$out" | grep -qi "Message digest algorithm *: SHA256" || fail "not a SHA-256 signature"
echo "$out" | grep -q "CN=Qyx Test Publisher" || fail "signer is not the test publisher"
osslsigncode verify -CAfile "$root" -in "$unsigned" >/dev/null 2>&1 && fail "osslsigncode verifies the unsigned build"

# WinVerifyTrust in the tree's prefix, which wine-run.sh makes trust the test root.
# (file, expected first word of the verdict, expected rest or empty)
while read -r file want rest; do
  got=$(QYX_BUILD_DIR=$build bash "$src/cmake/wine-run.sh" "$check" "$(winepath_of "$file")" 2>/dev/null | tr -d '\r')
  case $got in
    "$want"*) ;;
    *) fail "WinVerifyTrust on $(basename "$file"): '$got', expected $want $rest" ;;
  esac
  [ -z "$rest" ] || [ "$got" = "$want $rest" ] || fail "WinVerifyTrust on $(basename "$file"): '$got'"
  echo "WinVerifyTrust $(basename "$file"): $got"
done <<CASES
$signed trusted Qyx Test Publisher
$unsigned untrusted
$work/changed.exe untrusted
CASES

# The password reaches osslsigncode as a file name only.
secret=$(head -n 1 "$pass")
[ -n "$secret" ] || fail "empty password file"
if ninja -C "$build" -t commands QyxSetupSigned 2>/dev/null | grep -qF "$secret"; then
  fail "the PKCS#12 password appears in a build command"
fi
exit $status
