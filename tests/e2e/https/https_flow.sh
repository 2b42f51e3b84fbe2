#!/usr/bin/env bash
# A whole installation with the real installer under Wine from an https-only front: nginx
# listens on localhost with TLS only (the test certificate, whose root the prefix trusts)
# and passes every request to the maker service on loopback, which names the https front
# in its records. This build of the installer knows only the https base and requires
# https, so the runtime query, the 8-connection download, the licence and banner pages
# and the usage report all go through nginx. Checks the sample product installed, the
# report stored, and that every request nginx logged came over TLS.
#   https_flow.sh SOURCE_DIR QyxSetupHttps.exe BUILD_DIR signed.exe CERTS_DIR HTTPS_PORT
set -u
QYX_SOURCE_DIR=$1 exe=$2 build=$3 setup=$4 certs=$5 https_port=$6
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_window.sh"
qyx_require_display
command -v node >/dev/null || { echo "SKIP: no node for the maker service"; exit 77; }
command -v python3 >/dev/null || { echo "SKIP: no python3"; exit 77; }
[ -f "$setup" ] || { echo "SKIP: no signed sample setup at $setup"; exit 77; }
[ -f "$certs/good.pem" ] || { echo "SKIP: no test TLS certificate in $certs"; exit 77; }
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_flow.sh"

work="$build/e2e-https"
rm -rf "$work" && mkdir -p "$work/reports" "$work/nginx/tmp"
prefix="$build/wineprefix"
status=0
QYX_PID=""  # set by qyx_start_installer; the cleanup runs before it too
fail() { echo "FAIL: $*"; status=1; }
tls_nginx="$QYX_SOURCE_DIR/tests/support/tls/tls_nginx.py"

# The prefix trusts the signing root and the test TLS root.
qyx_prepare_prefix "$build" || exit 1
qyx_forget_product "$build" QyxHttps
mkdir -p "$prefix/drive_c/QyxHttps"

QYX_SVC_PUBLIC_BASE="https://localhost:$https_port" qyx_start_services "$build" "$setup" "$work" ||
  exit 1
cleanup() {
  qyx_stop
  qyx_stop_services
  python3 "$tls_nginx" stop "$work/nginx"
  qyx_forget_product "$build" QyxHttps
}
trap cleanup EXIT

# One server, TLS only; no buffering to disk, so the ranged answers stream through.
log="$work/nginx/access.log"
cat >"$work/nginx/nginx.conf" <<CONF
daemon on;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
worker_processes 2;
events { worker_connections 256; }
http {
  log_format tls '\$ssl_protocol \$connection \$status "\$request"';
  access_log $log tls;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  server {
    listen 127.0.0.1:$https_port ssl;
    ssl_certificate $certs/good.pem;
    ssl_certificate_key $certs/good.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    location / {
      proxy_pass http://127.0.0.1:$QYX_SVC_PORT;
      proxy_http_version 1.1;
      proxy_buffering off;
      proxy_request_buffering off;
      client_body_buffer_size 1m;
    }
  }
}
CONF
/usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>"$work/nginx/start.log" || {
  cat "$work/nginx/start.log"
  echo "nginx did not start on port $https_port"
  exit 1
}

qyx_start_installer "$exe" "$build"
qyx_wait_window "Brandname Sample Tool" 180 || exit 1
qyx_wait_initial "$work/initial.png" || exit 1
# Customize, then the folder C:\QyxHttps typed in, then Install.
qyx_click 556 338
qyx_wait_height $QYX_PAGE_CUSTOMIZE 10 || exit 1
qyx_click 340 439
xdotool key End
xdotool key --repeat 120 --delay 5 BackSpace
xdotool type --delay 20 'C:\QyxHttps'
sleep 0.2  # let the last key events reach the edit box before the click
qyx_click 300 240  # Btn_Install
qyx_wait_height $QYX_PAGE_PROGRESS 30 || exit 1
if ! qyx_wait_height $QYX_PAGE_FINISHED 180; then
  qyx_shoot "$work/stuck.png"
  echo "stuck; screenshot $work/stuck.png"
  tail -20 "$log"
  exit 1
fi
qyx_close_finished || fail "closing from Finished"

installed="$prefix/drive_c/QyxHttps/Brandname/Sample Tool/SampleTool.exe"
[ -f "$installed" ] || fail "sample product not at $installed"
report=$(qyx_saved_reports "$work" | head -n 1)
if [ -z "$report" ]; then
  fail "no usage report stored"
else
  for want in '<downstate>1000</downstate>' '<installstate>2000</installstate>'; do
    grep -qF "$want" "$report" || fail "report lacks $want"
  done
fi

sleep 1  # nginx logs a request once its connection has closed
grep -q ' "GET /rest/v2/downloader/runtime/' "$log" || fail "no runtime query through nginx"
downloads=$(grep ' "GET /download/' "$log")
n=$(echo "$downloads" | grep -c .)
[ "$n" -ge 9 ] || fail "download requests through nginx: $n (probe and 8 segments expected)"
conns=$(echo "$downloads" | awk '{print $2}' | sort -u | wc -l)
[ "$conns" -ge 8 ] || fail "download connections: $conns (8 expected)"
grep -q ' "POST /rest/v2/downloader/track' "$log" || fail "no report through nginx"
plain=$(grep -vc '^TLSv1\.[23] ' "$log")
[ "$plain" -eq 0 ] || fail "$plain requests without TLS: $(grep -v '^TLSv1\.[23] ' "$log" | head -3)"
echo "nginx log: $log ($(wc -l <"$log") requests)"
exit $status
