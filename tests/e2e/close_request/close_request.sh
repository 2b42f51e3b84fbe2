#!/usr/bin/env bash
# A close request from outside during the download: taskkill without /f (WM_CLOSE to the
# installer's window, as Task Manager's End task sends it) ends the real installer the
# way its caption's close does: the process ends with 0, the usage report reaches the
# service (closed while downloading), and the single-instance name is free again, so a
# second start shows its window.
#   close_request.sh SOURCE_DIR QyxSetup.exe BUILD_DIR signed.exe
set -u
QYX_SOURCE_DIR=$1 exe=$2 build=$3 setup=$4
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_window.sh"
qyx_require_display
command -v python3 >/dev/null || { echo "SKIP: no python3"; exit 77; }
[ -f "$setup" ] || { echo "SKIP: no signed sample setup at $setup"; exit 77; }
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_flow.sh"

title="Brandname Sample Tool"
work="$build/e2e-close-request"
rm -rf "$work" && mkdir -p "$work/reports"
qyx_prepare_prefix "$build" || exit 1
qyx_forget_product "$build" QyxClose
mkdir -p "$build/wineprefix/drive_c/QyxClose"
# A slow link (4 KB/s per connection), so the download is still running when the
# close request comes.
QYX_SVC_ARGS="--rate 4096" qyx_start_services "$build" "$setup" "$work" || exit 1
cleanup() {
  qyx_stop >/dev/null 2>&1
  qyx_stop_services
  qyx_forget_product "$build" QyxClose
}
trap cleanup EXIT

qyx_start_installer "$exe" "$build"
qyx_wait_window "$title" 180 || exit 1
qyx_wait_initial "$work/initial.png" || exit 1
qyx_click 556 338  # Btn_Modify: the folder box
qyx_wait_height $QYX_PAGE_CUSTOMIZE 10 || exit 1
qyx_click 340 439
xdotool key End
xdotool key --repeat 120 --delay 5 BackSpace
xdotool type --delay 20 'C:\QyxClose'
sleep 0.2
qyx_click 300 240  # Btn_Install
qyx_wait_height $QYX_PAGE_PROGRESS 30 || exit 1
end=$((SECONDS + 30))
until grep -q "GET /download/" "$work/services.log" 2>/dev/null; do
  [ $SECONDS -lt $end ] || { echo "FAIL: the download did not start"; exit 1; }
  sleep 0.2
done
sleep 1

qyx_wine "$build" taskkill /im "$(basename "$exe")" >"$work/taskkill.log" 2>&1
end=$((SECONDS + 30))
while kill -0 "$QYX_PID" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.1; done
if kill -0 "$QYX_PID" 2>/dev/null; then
  echo "FAIL: the installer still runs 30 s after taskkill"
  cat "$work/taskkill.log"
  exit 1
fi
wait "$QYX_PID"
code=$?
status=0
[ "$code" = 0 ] || { echo "FAIL: exit code $code after the close request"; status=1; }
report=$(qyx_saved_reports "$work" | head -n 1)
if [ -z "$report" ]; then
  echo "FAIL: no usage report reached the service"
  status=1
else
  down=$(qyx_report_field "$report" downstate)
  echo "report: downstate $down, seconduiaction $(qyx_report_field "$report" seconduiaction)"
  [ "$down" = 1015 ] || { echo "FAIL: downstate $down, expected 1015 (closed while downloading)"; status=1; }
fi

# The name is free: a second start shows its window.
qyx_start_installer "$exe" "$build"
if qyx_wait_window "$title" 60; then
  echo "second start: window shown"
  qyx_wait_initial "$work/second.png" >/dev/null
  # Ended from outside like the first start: its own close button is not what this
  # test is about.
  qyx_stop >/dev/null 2>&1
else
  echo "FAIL: the second start showed no window (the single-instance name still taken?)"
  status=1
fi
exit $status
