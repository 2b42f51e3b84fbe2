#!/usr/bin/env bash
# Digest benchmark: our FileDigest (through tools/fetch's qyx_digest) against
# `openssl md5` on the same file, both from a warm page cache. Prints the median time of
# RUNS runs each, the throughputs and the ratio ours/openssl (target: at least 0.9).
#
#   bench/md5.sh                      # needs build/native (or BUILD=...) with qyx_digest
#   SIZE_MIB=256 RUNS=5 bench/md5.sh
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build/native}
# A relative BUILD= is taken from where the script was started; nginx and the tools get
# absolute paths.
BUILD=$(cd "$BUILD" && pwd) || { echo "no build tree: $BUILD" >&2; exit 2; }
DIGEST=${DIGEST:-$BUILD/tools/fetch/qyx_digest}
WORK=${WORK:-$BUILD/bench-md5}
RUNS=${RUNS:-5}
SIZE_MIB=${SIZE_MIB:-1024}

for tool in "$DIGEST" openssl python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
FILE="$WORK/data.bin"
if [ ! -f "$FILE" ] || [ "$(stat -c %s "$FILE")" != $((SIZE_MIB * 1048576)) ]; then
    head -c $((SIZE_MIB * 1048576)) /dev/urandom >"$FILE"
fi

now() { echo "$EPOCHREALTIME"; }
elapsed() { python3 -c "print(f'{$2 - $1:.3f}')"; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

ours_hex=$("$DIGEST" "$FILE" | awk '{print $1}')
ssl_hex=$(openssl md5 -r "$FILE" | awk '{print toupper($1)}')
if [ "$ours_hex" != "$ssl_hex" ]; then
    echo "digests differ: ours $ours_hex, openssl $ssl_hex" >&2
    exit 1
fi

declare -A MED
for tool in ours openssl; do
    times=()
    for _ in $(seq "$RUNS"); do
        t0=$(now)
        if [ $tool = ours ]; then "$DIGEST" "$FILE" >/dev/null; else openssl md5 "$FILE" >/dev/null; fi
        t1=$(now)
        times+=("$(elapsed "$t0" "$t1")")
    done
    MED[$tool]=$(median "${times[@]}")
    printf '%-8s median %7.3f s  %8.1f MB/s   runs: %s\n' $tool "${MED[$tool]}" \
        "$(python3 -c "print($SIZE_MIB * 1.048576 / ${MED[$tool]})")" "${times[*]}"
done
printf 'throughput ours/openssl %s (file %d MiB, digest %s)\n' \
    "$(python3 -c "print(f'{${MED[openssl]} / ${MED[ours]}:.2f}')")" "$SIZE_MIB" "$ours_hex"
