#!/usr/bin/env bash
# Download benchmark: our fetch tool against aria2c and curl, all fetching from one nginx
# on loopback, in the same run. Cases: 64 MiB with `limit_rate 2m` per connection (where
# the ideal 8-connection time is size / (8 x 2 MiB/s)), 64 MiB unthrottled, and 1 GiB
# unthrottled with MD5 verification. Prints the median of RUNS runs per tool, the ratios
# and the peak memory of our 1 GiB job. See bench/README.md.
#
#   bench/download.sh                 # needs build/native (or BUILD=...) with qyx_fetch
#   RUNS=5 SKIP_1G=1 bench/download.sh
#   SKIP_HTTPS=1 bench/download.sh    # without the https case (bench/download_https.sh)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$ROOT/bench/lib.sh"
BUILD=${BUILD:-$ROOT/build/native}
# A relative BUILD= is taken from where the script was started; nginx and the tools get
# absolute paths.
BUILD=$(cd "$BUILD" && pwd) || { echo "no build tree: $BUILD" >&2; exit 2; }
FETCH=${FETCH:-$BUILD/tools/fetch/qyx_fetch}
WORK=${WORK:-$BUILD/bench-download}
RUNS=${RUNS:-3}
SEGMENTS=${SEGMENTS:-8}
SKIP_1G=${SKIP_1G:-0}
NGINX=${NGINX:-/usr/sbin/nginx}

for tool in "$FETCH" "$NGINX" aria2c curl md5sum openssl /usr/bin/time python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

mkdir -p "$WORK/www" "$WORK/out" "$WORK/tmp"
WORK=$(cd "$WORK" && pwd)
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
BASE="http://127.0.0.1:$PORT"

# --- nginx -----------------------------------------------------------------------------
write_nginx_conf "$WORK" "127.0.0.1:$PORT" '        location /slow/ {
            alias '"$WORK"'/www/;
            limit_rate 2m;
        }'
"$NGINX" -p "$WORK" -c "$WORK/nginx.conf" -e "$WORK/error.log" &
NGINX_PID=$!
cleanup() {
    kill "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
    rm -rf "$WORK/out"
}
trap cleanup EXIT
for _ in $(seq 100); do
    curl -s -o /dev/null "$BASE/" && break
    sleep 0.1   # start-up of the peer, not a test condition
done

# --- files -----------------------------------------------------------------------------
MD5_64=$(make_file "$WORK/www/f64.bin" 64)
MD5_1G=""
[ "$SKIP_1G" = 1 ] || MD5_1G=$(make_file "$WORK/www/f1g.bin" 1024)

# --- timing ----------------------------------------------------------------------------

# run_tool tool url name md5(optional): one timed run into a fresh folder; prints seconds.
run_tool() {
    local tool=$1 url=$2 name=$3 md5=${4:-} out="$WORK/out/$1" t0 t1
    rm -rf "$out"
    mkdir -p "$out"
    t0=$(now)
    case $tool in
    ours)
        if [ -n "$md5" ]; then
            "$FETCH" --segments "$SEGMENTS" --md5 "$md5" "$url" "$out" >"$WORK/ours.log"
        else
            "$FETCH" --segments "$SEGMENTS" "$url" "$out" >"$WORK/ours.log"
        fi
        ;;
    aria2c)
        local extra=()
        [ -n "$md5" ] && extra=(--checksum="md5=$md5")
        aria2c -x8 -s8 -k1M "${extra[@]}" -q --allow-overwrite=true --auto-file-renaming=false \
            -d "$out" -o "$name" "$url"
        ;;
    curl)
        curl -sS --fail -o "$out/$name" "$url"
        ;;
    esac
    t1=$(now)
    [ -f "$out/$name" ] || { echo "$tool left no $out/$name" >&2; exit 1; }
    elapsed "$t0" "$t1"
}

declare -A MED
run_case() {  # label path name size_mib md5
    local label=$1 path=$2 name=$3 mib=$4 md5=${5:-}
    local tool i times
    for tool in ours aria2c curl; do
        times=()
        for i in $(seq "$RUNS"); do
            times+=("$(run_tool "$tool" "$BASE/$path" "$name" "$md5")")
        done
        MED[$label,$tool]=$(median "${times[@]}")
        printf '%-28s %-7s median %8.3f s  %8.1f MB/s   runs: %s\n' "$label" "$tool" \
            "${MED[$label,$tool]}" "$(mb_per_s "$mib" "${MED[$label,$tool]}")" \
            "${times[*]}"
    done
    printf '%-28s ours/aria2c %s   ours/curl %s\n' "$label" \
        "$(ratio "${MED[$label,ours]}" "${MED[$label,aria2c]}")" \
        "$(ratio "${MED[$label,ours]}" "${MED[$label,curl]}")"
}

echo "nginx on $BASE, $RUNS runs per tool, our tool with $SEGMENTS segments"
echo
run_case "64MiB limit_rate 2m" slow/f64.bin f64.bin 64
IDEAL=$(python3 -c "print(64 / (8 * 2))")
printf '%-28s ideal 8-connection %.3f s   ours/ideal %s\n' "64MiB limit_rate 2m" "$IDEAL" \
    "$(ratio "${MED[64MiB limit_rate 2m,ours]}" "$IDEAL")"
echo
run_case "64MiB unthrottled" f64.bin f64.bin 64
if [ "$SKIP_1G" != 1 ]; then
    echo
    run_case "1GiB unthrottled +MD5" f1g.bin f1g.bin 1024 "$MD5_1G"
    echo "(curl does not verify; ours and aria2c check the MD5)"
    # The verified-download goal: ours over the larger of curl's unverified time and one
    # MD5 stream over the file alone (openssl, from the page cache, median of RUNS),
    # target <= 1.05.
    md5_times=()
    for _ in $(seq "$RUNS"); do
        t0=$(now)
        openssl dgst -md5 "$WORK/www/f1g.bin" >/dev/null
        t1=$(now)
        md5_times+=("$(elapsed "$t0" "$t1")")
    done
    MD5_ALONE=$(median "${md5_times[@]}")
    BOUND=$(python3 -c "print(max(${MED[1GiB unthrottled +MD5,curl]}, $MD5_ALONE))")
    printf '%-28s MD5 alone %.3f s   ours / max(curl, MD5 alone) %s (target <= 1.05)\n' \
        "1GiB unthrottled +MD5" "$MD5_ALONE" "$(ratio "${MED[1GiB unthrottled +MD5,ours]}" "$BOUND")"
    echo
    rm -rf "$WORK/out/ours"
    mkdir -p "$WORK/out/ours"
    /usr/bin/time -v "$FETCH" --segments "$SEGMENTS" --md5 "$MD5_1G" "$BASE/f1g.bin" \
        "$WORK/out/ours" >"$WORK/ours.log" 2>"$WORK/time.log"
    kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$WORK/time.log")
    printf 'peak memory of our 1 GiB job: %d KiB (%.1f MiB)\n' "$kb" \
        "$(python3 -c "print($kb / 1024)")"
fi
echo "64 MiB MD5 $MD5_64"
# The same 1 GiB +MD5 over https: a script of its own (bench/download_https.sh).
if [ "${SKIP_HTTPS:-0}" != 1 ] && [ "$SKIP_1G" != 1 ]; then
    echo
    RUNS=$RUNS SEGMENTS=$SEGMENTS BUILD=$BUILD FETCH=$FETCH bash "$ROOT/bench/download_https.sh"
fi
