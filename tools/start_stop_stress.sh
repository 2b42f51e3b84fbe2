#!/usr/bin/env bash
# Start-stop stress of the real installer under Wine: starts it N times with the CPU
# loaded, closes each start with Caption_Close and OK (every other one as soon as its
# window exists, the rest once the Initial page is painted) and counts how the starts
# ended: clean exits, crashes (a crash report at the local services, a minidump in the
# data folder, or an exit code other than 0) and starts that showed no window. Not a CI
# test: 300 starts take about half an hour.
#   tools/start_stop_stress.sh BUILD_DIR [STARTS] [LOAD_PROCESSES]
# Needs DISPLAY (an Xvfb), xdotool, imagemagick and the win32 tree's QyxSetup.exe.
set -u
build=$(cd "${1:?build dir}" && pwd)
starts=${2:-300}
load=${3:-4}
QYX_SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_window.sh"
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_flow.sh"
qyx_require_display
exe="$build/bin/QyxSetup.exe"
[ -f "$exe" ] || { echo "no $exe"; exit 1; }
setup="$build/tests/support/signing/signed/signed.exe"
title="Brandname Sample Tool"
work="$build/start-stop-stress"
data="$build/wineprefix/drive_c/users/Public/Documents/Brandname"
rm -rf "$work" && mkdir -p "$work/reports"

qyx_prepare_prefix "$build" || exit 1
qyx_forget_product "$build"
qyx_start_services "$build" "$setup" "$work" || exit 1

loaders=()
for _ in $(seq "$load"); do
  (while :; do :; done) &
  loaders+=($!)
done
cleanup() {
  for pid in "${loaders[@]}"; do kill "$pid" 2>/dev/null; done
  qyx_stop_services
}
trap cleanup EXIT

clean=0 crashed=0 nowindow=0 other=0
start_time=$SECONDS
for i in $(seq "$starts"); do
  qyx_start_installer "$exe" "$build"
  if qyx_wait_window "$title" 60 >/dev/null; then
    if [ $((i % 2)) = 0 ]; then
      qyx_wait_initial "$work/initial.png" >/dev/null || true
    fi
    # Caption_Close, its question answered OK (the whole-flow test's way of closing).
    qyx_close_finished >/dev/null || qyx_stop >/dev/null 2>&1
  else
    nowindow=$((nowindow + 1))
    kill -0 "$QYX_PID" 2>/dev/null && qyx_stop >/dev/null 2>&1
  fi
  wait "$QYX_PID" 2>/dev/null
  code=$?
  dumps=$(ls "$data"/crash-*.dmp 2>/dev/null | wc -l)
  reported=$(grep -l "<crash>1</crash>" "$work"/reports/*.xml 2>/dev/null | wc -l)
  if [ "$dumps" -gt 0 ] || [ "$reported" -gt "$crashed" ]; then
    crashed=$((crashed + 1))
    echo "start $i: crash (exit $code, $dumps dumps, $reported crash reports)"
    mkdir -p "$work/crash-$i"
    mv "$data"/crash-*.dmp "$work/crash-$i/" 2>/dev/null
    cp "$build/qyx_window_wine.log" "$work/crash-$i/" 2>/dev/null
  elif [ "$code" = 0 ]; then
    clean=$((clean + 1))
  else
    other=$((other + 1))
    echo "start $i: exit code $code"
  fi
  [ $((i % 25)) = 0 ] && echo "after $i starts: $clean clean, $crashed crashed, $nowindow without window, $other other"
done
reports=$(ls "$work"/reports/*.xml 2>/dev/null | wc -l)
echo "$starts starts in $((SECONDS - start_time)) s with $load busy loops (load $(cut -d' ' -f1 /proc/loadavg)):"
echo "  $clean clean exits, $crashed crashes, $nowindow without a window, $other other exit codes; $reports usage reports stored"
[ "$crashed" = 0 ] && [ "$nowindow" = 0 ]
