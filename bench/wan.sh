#!/usr/bin/env bash
# Download benchmark over an emulated wide-area link: nginx in a network namespace of its
# own, the tools in another, joined by a link with 80 ms round trip and 0.5 % loss. Where
# the kernel has netem, a veth pair carries it; otherwise two tap devices joined through
# vde wirefilter (40 ms and 0.25 % loss each way). Ours, aria2c and curl fetch 64 MiB in
# the same run; the median of RUNS runs each, and the ratios. Needs root. See
# bench/README.md.
#
#   bench/wan.sh                      # needs build/native (or BUILD=...) with qyx_fetch
#   RUNS=3 SIZE_MIB=64 bench/wan.sh
#   RUNS=7 TOOLS="ours aria2c" bench/wan.sh    # curl takes over 2 minutes a run
#   SERVER_CC=bbr bench/wan.sh                 # a server whose sending ignores loss
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$ROOT/bench/lib.sh"
BUILD=${BUILD:-$ROOT/build/native}
BUILD=$(cd "$BUILD" && pwd) || { echo "no build tree: $BUILD" >&2; exit 2; }
FETCH=${FETCH:-$BUILD/tools/fetch/qyx_fetch}
WORK=${WORK:-$BUILD/bench-wan}
RUNS=${RUNS:-1}
SIZE_MIB=${SIZE_MIB:-64}
SEGMENTS=${SEGMENTS:-8}
NGINX=${NGINX:-/usr/sbin/nginx}
SERVER_CC=${SERVER_CC:-cubic}
TOOLS=${TOOLS:-ours aria2c curl}
[ "$(id -u)" = 0 ] || { echo "needs root (network namespaces)" >&2; exit 2; }
for tool in "$FETCH" "$NGINX" aria2c curl python3 ip; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

tag=qb$$
SRV=${tag}s CLI=${tag}c
SRV_IP=10.77.$((RANDOM % 200)).1
CLI_IP=${SRV_IP%.1}.2
PORT=8080
mkdir -p "$WORK/www" "$WORK/out" "$WORK/tmp" "$WORK/vde"
WORK=$(cd "$WORK" && pwd)
PIDS=()
cleanup() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    for f in "$WORK"/vde/*.pid; do [ -f "$f" ] && kill "$(cat "$f" 2>/dev/null)" 2>/dev/null || true; done
    ip netns del "$SRV" 2>/dev/null || true
    ip netns del "$CLI" 2>/dev/null || true
    rm -rf "$WORK/out" "$WORK/vde"
    [ -z "${OLD_ALLOWED:-}" ] || echo "$OLD_ALLOWED" >"$ALLOWED"
}
trap cleanup EXIT
ip netns add "$SRV"
ip netns add "$CLI"
ip -n "$SRV" link set lo up
ip -n "$CLI" link set lo up
# The sender's congestion control decides how loss slows a connection. Servers mostly run
# the kernel default (cubic); a host set to bbr would hide the loss from every client. A
# namespace may take only what the host allows, so the host's list gains it for the run.
ALLOWED=/proc/sys/net/ipv4/tcp_allowed_congestion_control
OLD_ALLOWED=$(cat "$ALLOWED")
case " $OLD_ALLOWED " in *" $SERVER_CC "*) ;; *) echo "$OLD_ALLOWED $SERVER_CC" >"$ALLOWED" ;; esac
ip netns exec "$SRV" sysctl -qw net.ipv4.tcp_congestion_control="$SERVER_CC"

if ip netns exec "$SRV" tc qdisc add dev lo root netem delay 1ms 2>/dev/null; then
    ip netns exec "$SRV" tc qdisc del dev lo root
    LINK="veth pair, netem 40 ms + 0.25 % loss each way"
    ip link add "${tag}a" netns "$SRV" type veth peer name "${tag}b" netns "$CLI"
    SRV_DEV=${tag}a CLI_DEV=${tag}b
    ip netns exec "$SRV" tc qdisc add dev "$SRV_DEV" root netem delay 40ms loss 0.25%
    ip netns exec "$CLI" tc qdisc add dev "$CLI_DEV" root netem delay 40ms loss 0.25%
else
    LINK="taps through vde wirefilter, 40 ms + 0.25 % loss each way"
    mkdir -p "$WORK/vde"
    vde_switch -s "$WORK/vde/a" -d -p "$WORK/vde/a.pid"
    vde_switch -s "$WORK/vde/b" -d -p "$WORK/vde/b.pid"
    wirefilter -v "$WORK/vde/a:$WORK/vde/b" -d 40 -l "${WIRE_LOSS:-0.25}" --daemon --pidfile "$WORK/vde/wf.pid"
    SRV_DEV=${tag}s0 CLI_DEV=${tag}c0
    ip netns exec "$SRV" vde_plug2tap -s "$WORK/vde/a" -d -P "$WORK/vde/ts.pid" "$SRV_DEV"
    ip netns exec "$CLI" vde_plug2tap -s "$WORK/vde/b" -d -P "$WORK/vde/tc.pid" "$CLI_DEV"
fi
ip -n "$SRV" addr add "$SRV_IP/24" dev "$SRV_DEV"
ip -n "$SRV" link set "$SRV_DEV" up
ip -n "$CLI" addr add "$CLI_IP/24" dev "$CLI_DEV"
ip -n "$CLI" link set "$CLI_DEV" up

MD5=$(make_file "$WORK/www/wan.bin" "$SIZE_MIB")
write_nginx_conf "$WORK" "$SRV_IP:$PORT"
ip netns exec "$SRV" "$NGINX" -p "$WORK" -c "$WORK/nginx.conf" -e "$WORK/error.log" &
PIDS+=($!)
URL="http://$SRV_IP:$PORT/wan.bin"
for _ in $(seq 100); do
    ip netns exec "$CLI" curl -s -o /dev/null "http://$SRV_IP:$PORT/" && break
    sleep 0.1   # start-up of the peer and the link, not a measured figure
done

run_tool() {
    local tool=$1 out="$WORK/out/$1" t0 t1
    rm -rf "$out"
    mkdir -p "$out"
    t0=$(now)
    case $tool in
    ours) ip netns exec "$CLI" "$FETCH" --segments "$SEGMENTS" --md5 "$MD5" "$URL" "$out" \
              >"$WORK/ours.log" ;;
    aria2c) ip netns exec "$CLI" aria2c -x8 -s8 -k1M --checksum="md5=$MD5" -q \
                --allow-overwrite=true --auto-file-renaming=false -d "$out" -o wan.bin "$URL" ;;
    curl) ip netns exec "$CLI" curl -sS --fail -o "$out/wan.bin" "$URL" ;;
    esac
    t1=$(now)
    [ "$(md5sum "$out/wan.bin" | cut -d' ' -f1)" = "$MD5" ] || { echo "$tool: wrong file" >&2; exit 1; }
    elapsed "$t0" "$t1"
}

echo "link: $LINK, server congestion control $SERVER_CC"
# Rounds of one run per tool in turn, so a drift of the link or the machine moves every
# tool alike; the ratios are also given round by round.
declare -A TIMES MED
for _ in $(seq "$RUNS"); do
    for tool in $TOOLS; do TIMES[$tool]+="$(run_tool "$tool") "; done
done
for tool in $TOOLS; do
    # shellcheck disable=SC2086
    MED[$tool]=$(median ${TIMES[$tool]})
    printf '%-7s %s MiB  median %8.3f s  %7.2f MB/s   runs: %s\n' "$tool" "$SIZE_MIB" \
        "${MED[$tool]}" "$(mb_per_s "$SIZE_MIB" "${MED[$tool]}")" "${TIMES[$tool]}"
done
per_round() {
    python3 -c "import sys; a, b = sys.argv[1].split(), sys.argv[2].split(); print(' '.join(f'{float(x) / float(y):.2f}' for x, y in zip(a, b)))" "$1" "$2"
}
if [ -n "${MED[ours]:-}" ] && [ -n "${MED[aria2c]:-}" ]; then
    echo "ours/aria2c $(ratio "${MED[ours]}" "${MED[aria2c]}")   rounds: $(per_round "${TIMES[ours]}" "${TIMES[aria2c]}")"
fi
if [ -n "${MED[ours]:-}" ] && [ -n "${MED[curl]:-}" ]; then
    echo "curl/ours   $(ratio "${MED[curl]}" "${MED[ours]}")   rounds: $(per_round "${TIMES[curl]}" "${TIMES[ours]}")"
fi
