#!/usr/bin/env bash
# Download benchmark over https: 1 GiB with MD5 verification from nginx with TLS on
# loopback (the tree's test certificate for localhost), our fetch tool against aria2c
# and curl in the same run; prints the medians and the ratios. download.sh calls it at its
# end (SKIP_HTTPS=1 leaves it out); it also runs on its own.
#
#   bench/download_https.sh           # needs build/native (or BUILD=...) with qyx_fetch
#   RUNS=5 SIZE_MIB=256 bench/download_https.sh
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$ROOT/bench/lib.sh"
BUILD=${BUILD:-$ROOT/build/native}
BUILD=$(cd "$BUILD" && pwd) || { echo "no build tree: $BUILD" >&2; exit 2; }
FETCH=${FETCH:-$BUILD/tools/fetch/qyx_fetch}
CERTS=${CERTS:-$BUILD/tests/support/tls/certs}
WORK=${WORK:-$BUILD/bench-download-https}
RUNS=${RUNS:-3}
SEGMENTS=${SEGMENTS:-8}
SIZE_MIB=${SIZE_MIB:-1024}
NGINX=${NGINX:-/usr/sbin/nginx}

for tool in "$FETCH" "$NGINX" aria2c curl md5sum python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -f "$CERTS/good.pem" ] || { echo "no test certificates in $CERTS (build qyx_tls_certs)" >&2; exit 2; }

mkdir -p "$WORK/www" "$WORK/out" "$WORK/tmp"
WORK=$(cd "$WORK" && pwd)
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
BASE="https://localhost:$PORT"

write_nginx_conf "$WORK" "127.0.0.1:$PORT ssl" "        ssl_certificate $CERTS/good.pem;
        ssl_certificate_key $CERTS/good.key;
        ssl_protocols TLSv1.2 TLSv1.3;"
"$NGINX" -p "$WORK" -c "$WORK/nginx.conf" -e "$WORK/error.log" &
NGINX_PID=$!
cleanup() {
    kill "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
    rm -rf "$WORK/out"
}
trap cleanup EXIT
for _ in $(seq 100); do
    curl -s --cacert "$CERTS/root.pem" -o /dev/null "$BASE/" && break
    sleep 0.1   # start-up of the peer, not a test condition
done

MD5=$(make_file "$WORK/www/big.bin" "$SIZE_MIB")

run_tool() {  # tool: one timed run into a fresh folder; prints seconds
    local tool=$1 out="$WORK/out/$1" t0 t1
    rm -rf "$out"
    mkdir -p "$out"
    t0=$(now)
    case $tool in
    ours) SSL_CERT_FILE="$CERTS/root.pem" "$FETCH" --segments "$SEGMENTS" --md5 "$MD5" \
              "$BASE/big.bin" "$out" >"$WORK/ours.log" ;;
    aria2c) aria2c -x8 -s8 -k1M --checksum="md5=$MD5" --ca-certificate="$CERTS/root.pem" -q \
                --allow-overwrite=true --auto-file-renaming=false -d "$out" -o big.bin \
                "$BASE/big.bin" ;;
    curl) curl -sS --fail --cacert "$CERTS/root.pem" -o "$out/big.bin" "$BASE/big.bin" ;;
    esac
    t1=$(now)
    [ -f "$out/big.bin" ] || { echo "$tool left no big.bin" >&2; exit 1; }
    elapsed "$t0" "$t1"
}

declare -A MED
echo "nginx with TLS on $BASE, $SIZE_MIB MiB +MD5, $RUNS runs per tool, ours with $SEGMENTS segments"
for tool in ours aria2c curl; do
    times=()
    for _ in $(seq "$RUNS"); do times+=("$(run_tool "$tool")"); done
    MED[$tool]=$(median "${times[@]}")
    printf '%-28s %-7s median %8.3f s  %8.1f MB/s   runs: %s\n' "https ${SIZE_MIB}MiB +MD5" "$tool" \
        "${MED[$tool]}" "$(mb_per_s "$SIZE_MIB" "${MED[$tool]}")" "${times[*]}"
done
printf '%-28s ours/aria2c %s   ours/curl %s\n' "https ${SIZE_MIB}MiB +MD5" \
    "$(ratio "${MED[ours]}" "${MED[aria2c]}")" "$(ratio "${MED[ours]}" "${MED[curl]}")"
echo "(curl does not verify; ours and aria2c check the MD5)"
