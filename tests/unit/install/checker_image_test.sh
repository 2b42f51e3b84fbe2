#!/usr/bin/env bash
# The built checker: its metadata asks for the 2.0 runtime and references only 2.0
# framework assemblies, its version resource names it, and under mono without a display
# it reports the first failing assembly in its error line and exits with -1, also when a
# framework assembly cannot be loaded at all.
# Exits 77 (skipped) when mono's tools are not installed.
set -u
exe=$1
command -v ikdasm >/dev/null && command -v mono >/dev/null || { echo "mono tools missing"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

meta=$(ikdasm "$exe") || fail "ikdasm could not read $exe"
grep -q '^// Metadata version: v2.0.50727$' <<<"$meta" || fail "metadata version is not v2.0.50727"
versions=$(awk '/^\.assembly extern/{getline; getline; while ($1 != ".ver") getline; print $2}' <<<"$meta" | sort -u)
[ "$versions" = "2:0:0:0" ] || fail "framework references are not all 2.0.0.0: $versions"
grep -q '^\.subsystem 0x0003' <<<"$meta" || fail "not a console program"
# 32-bit required (ILONLY | 32BITREQUIRED), so the 32-bit shim reads "NoGuiFromShim".
grep -q '^\.corflags 0x00000003' <<<"$meta" || fail "not marked 32-bit"


strings=$(python3 - "$exe" <<'PY'
import sys
d = open(sys.argv[1], 'rb').read()
print(d.decode('utf-16-le', 'replace').replace('\x00', '\n'))
PY
)
grep -qx '.NET Framework Checker' <<<"$strings" || fail "no file description"
grep -qx '1.0.0.0' <<<"$strings" || fail "no version 1.0.0.0"

# mono itself notes on stdout that it runs the 2.0 image on its own runtime.
raw=$(env -u DISPLAY mono "$exe" 2>/dev/null)
code=$?
out=$(grep -v -e '^WARNING: The runtime version' -e '^Using default runtime' <<<"$raw")
expected=".Net Framework 2.0 System.Drawing is well.
.Net Framework 2.0 System.Xml is well."
[ "$code" = 255 ] || fail "exit code $code instead of -1"
[ "$(head -n 2 <<<"$out")" = "$expected" ] || fail "unexpected first lines: $out"
grep -q '^Check .Net Framework 2.0 Error:.' <<<"$(sed -n 3p <<<"$out")" || fail "no error line: $out"
[ "$(wc -l <<<"$out")" = 3 ] || fail "lines after the error: $out"
# An assembly that is not there: a copy whose reference to System.Xml names one that does
# not exist. The step before it still reports, then the error line, then nothing.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 - "$exe" "$tmp/Veskan.exe" <<'PY' || fail "no System.Xml reference to rename"
import sys
d = open(sys.argv[1], 'rb').read()
old, new = b'\0System.Xml\0', b'\0System.Xm_\0'
if d.count(old) != 1:
    sys.exit(1)
open(sys.argv[2], 'wb').write(d.replace(old, new))
PY
raw=$(env -u DISPLAY mono "$tmp/Veskan.exe" 2>/dev/null)
code=$?
out=$(grep -v -e '^WARNING: The runtime version' -e '^Using default runtime' <<<"$raw")
[ "$code" = 255 ] || fail "missing assembly: exit code $code instead of -1: $out"
[ "$(head -n 1 <<<"$out")" = ".Net Framework 2.0 System.Drawing is well." ] ||
    fail "missing assembly: unexpected first line: $out"
grep -q "^Check .Net Framework 2.0 Error:.*System.Xm_" <<<"$(sed -n 2p <<<"$out")" ||
    fail "missing assembly: no error line naming it: $out"
[ "$(wc -l <<<"$out")" = 2 ] || fail "missing assembly: lines after the error: $out"
echo "checker image ok"
