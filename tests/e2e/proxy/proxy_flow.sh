#!/usr/bin/env bash
# A whole installation with the real installer under Wine behind squid that asks for
# Basic credentials: the prefix's proxy settings name squid, the credential store holds
# the user; the runtime query, the 8-connection download and the usage report must all
# pass through squid as that user, and the sample product end up installed.
#   proxy_flow.sh SOURCE_DIR QyxSetup.exe BUILD_DIR signed.exe set_proxy.exe
set -u
QYX_SOURCE_DIR=$1 exe=$2 build=$3 setup=$4 setproxy=$5
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_window.sh"
qyx_require_display
command -v python3 >/dev/null || { echo "SKIP: no python3"; exit 77; }
[ -f "$setup" ] || { echo "SKIP: no signed sample setup at $setup"; exit 77; }
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_flow.sh"

work="$build/e2e-proxy"
rm -rf "$work" && mkdir -p "$work/reports"
prefix="$build/wineprefix"
status=0
QYX_PID=""  # set by qyx_start_installer; the cleanup runs before it too
fail() { echo "FAIL: $*"; status=1; }

qyx_prepare_prefix "$build" || exit 1
qyx_forget_product "$build" QyxProxy
squid_py="$QYX_SOURCE_DIR/tests/support/proxy/squid_proxy.py"
ports=$(python3 "$squid_py" start "$work/squid") || { echo "squid did not start"; exit 1; }
auth=$(echo "$ports" | awk '/^auth/{print $2}')
qyx_start_services "$build" "$setup" "$work" || exit 1
cleanup() {
  qyx_stop
  qyx_stop_services
  python3 "$squid_py" stop "$work/squid"
  qyx_wine "$build" "$setproxy" --clear 127.0.0.1 >/dev/null 2>&1
  qyx_forget_product "$build" QyxProxy
}
trap cleanup EXIT
qyx_wine "$build" "$setproxy" "127.0.0.1:$auth" qyx "$(cat "$work/squid/password")" ||
  { echo "could not set the prefix's proxy"; exit 1; }

qyx_start_installer "$exe" "$build"
qyx_wait_window "Brandname Sample Tool" 180 || exit 1
qyx_wait_initial "$work/initial.png" || exit 1
qyx_click 300 240  # Btn_Install
qyx_wait_height $QYX_PAGE_PROGRESS 30 || exit 1
if ! qyx_wait_height $QYX_PAGE_FINISHED 180; then
  qyx_shoot "$work/stuck.png"
  echo "stuck; screenshot $work/stuck.png"
  tail -20 "$work/squid/requests.log"
  exit 1
fi
qyx_close_finished || fail "closing from Finished"

[ -n "$(qyx_saved_reports "$work" | head -n 1)" ] || fail "no usage report stored"
sleep 1  # squid logs a request when its connection has closed
log="$work/squid/requests.log"
port=$QYX_SVC_PORT
grep -q "^qyx GET http://127.0.0.1:$port/rest/v2/downloader/runtime/" "$log" ||
  fail "runtime query not through the proxy as qyx"
n=$(grep "^qyx GET http://127.0.0.1:$port/" "$log" | grep -vc "/rest/v2/downloader/")
[ "$n" -ge 9 ] || fail "download requests through the proxy: $n (probe and 8 segments expected)"
grep -q "^qyx POST http://127.0.0.1:$port/rest/v2/downloader/track" "$log" ||
  fail "report not through the proxy as qyx"
grep -q " 407$" "$log" || fail "the proxy never asked for credentials"
echo "squid log: $log"
exit $status
