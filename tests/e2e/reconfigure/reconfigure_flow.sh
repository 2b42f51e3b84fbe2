#!/usr/bin/env bash
# Configures the build tree again and builds it: the sample setup is not relinked and the
# test root stays the same. Then the tree's test certificates are made anew and the
# whole-flow test runs alone; it passes only when the run itself makes the prefix trust
# the new root.
#   reconfigure_flow.sh SOURCE_DIR QyxSetup.exe BUILD_DIR SIGNED_DIR SampleSetup.exe
set -u
src=$1 exe=$2 build=$3 signed=$4 sample=$5
status=0
fail() { echo "FAIL: $*"; status=1; }
fingerprint() { sha256sum "$signed/root.der" "$signed/signed.exe" 2>/dev/null; stat -c '%Y %n' "$sample"; }

[ -f "$signed/root.der" ] || { echo "SKIP: no test root (openssl or osslsigncode missing)"; exit 77; }
before=$(fingerprint)
cmake "$build" >"$build/reconfigure.log" 2>&1 || { cat "$build/reconfigure.log"; exit 1; }
cmake --build "$build" --target QyxSetup qyx_signed_setups trust_test_root >>"$build/reconfigure.log" 2>&1 ||
  { cat "$build/reconfigure.log"; exit 1; }
after=$(fingerprint)
if [ "$before" != "$after" ]; then
  fail "configuring again changed the signed setups or the sample setup:"
  diff <(echo "$before") <(echo "$after")
fi

# New test certificates, as a fresh tree would make them. The tree's own ones come back
# afterwards, so the tests that run later (the signed installer's among them) still find
# the root that signed what they check.
keep=$(mktemp -d)
cp -a "$signed/." "$keep/"
restore() { find "$signed" -mindepth 1 -delete; cp -a "$keep/." "$signed/"; rm -rf "$keep"; }
trap restore EXIT
old_root=$(sha256sum <"$signed/root.der")
rm -f "$signed"/*.key "$signed/signed.exe"
cmake --build "$build" --target qyx_signed_setups >>"$build/reconfigure.log" 2>&1 ||
  { cat "$build/reconfigure.log"; exit 1; }
[ "$(sha256sum <"$signed/root.der")" != "$old_root" ] || fail "no new test root made"

bash "$src/tests/e2e/flow/install_flow.sh" "$src" "$exe" "$build" "$signed/signed.exe" || fail "whole flow"
exit $status
