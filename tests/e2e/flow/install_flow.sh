#!/usr/bin/env bash
# A whole installation with the real installer under Wine on an X display, against the
# local maker services on loopback serving the signed sample setup:
#   Initial -> Customize (folder C:\QyxFlow typed in) -> Install -> Progress -> Finished,
# then Caption_Close answered OK. Checks the sample product in the chosen folder, the
# registry records of the setup and of the installer, and the usage report the service
# stored. Screenshots of Progress and Finished stay in <build>/screenshots/.
#   install_flow.sh SOURCE_DIR QyxSetup.exe BUILD_DIR signed.exe
set -u
QYX_SOURCE_DIR=$1 exe=$2 build=$3 setup=$4
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_window.sh"
qyx_require_display
command -v python3 >/dev/null || { echo "SKIP: no python3"; exit 77; }
[ -f "$setup" ] || { echo "SKIP: no signed sample setup at $setup"; exit 77; }

shots="$build/screenshots"
work="$build/e2e-flow"
mkdir -p "$shots"
rm -rf "$work" && mkdir -p "$work/reports"
rm -f "$shots/progress.png" "$shots/finished.png"
prefix="$build/wineprefix"
wine_run() { QYX_BUILD_DIR=$build bash "$QYX_SOURCE_DIR/cmake/wine-run.sh" "$@"; }
status=0
fail() { echo "FAIL: $*"; status=1; }

# A fresh machine as far as this product goes: no records, no settings, no folder. Run
# again at the end so the shared prefix is left as other tests expect it.
forget_product() {
  for view in /reg:32 /reg:64; do
    wine_run reg delete 'HKLM\Software\Pelmarch' /f "$view" >/dev/null 2>&1
  done
  wine_run reg delete 'HKCU\Software\Pelmarch' /f >/dev/null 2>&1
  rm -f "$prefix/drive_c/users/Public/Documents/Brandname/DownTask_1234.xml"
  rm -rf "$prefix/drive_c/QyxFlow"
}
forget_product
mkdir -p "$prefix/drive_c/QyxFlow"

# The service on the sample product's fixed port (the build's service base); build trees
# on one machine take turns with it.
exec 8>/tmp/qyx-port-18089.lock
flock 8
python3 "$QYX_SOURCE_DIR/tools/maker-services/maker_services.py" --port 18089 \
  --setup "$setup" --reports "$work/reports" >"$work/services.log" 2>&1 &
svc=$!
end=$((SECONDS + 20))
until grep -q 127.0.0.1 "$work/services.log" 2>/dev/null; do
  kill -0 $svc 2>/dev/null || { echo "maker services did not start:"; cat "$work/services.log"; exit 1; }
  [ $SECONDS -lt $end ] || { echo "maker services silent"; kill $svc; exit 1; }
  sleep 0.1
done

cleanup() {
  qyx_stop
  kill $svc 2>/dev/null
  wait $svc 2>/dev/null
  forget_product
}
trap cleanup EXIT

click() { qyx_geometry; xdotool mousemove $((QYX_X + $1)) $((QYX_Y + $2)) click 1; }
# wait_height H SECONDS
wait_height() {
  local end=$((SECONDS + $2))
  while [ $SECONDS -lt $end ]; do
    qyx_geometry 2>/dev/null
    [ "${QYX_H:-}" = "$1" ] && return 0
    kill -0 "$QYX_PID" 2>/dev/null || { echo "installer ended early"; return 1; }
    sleep 0.05
  done
  echo "window height ${QYX_H:-?}, expected $1"
  return 1
}

qyx_start_installer "$exe" "$build"
qyx_wait_window "Brandname Sample Tool" 180 || exit 1
# Painted: the blue Install button.
qyx_wait_painted "$work/initial.png" 240 225 "19,152,240" 30 || exit 1

# Customize, then replace the folder text.
click 556 338
wait_height 502 10 || exit 1
click 340 439
xdotool key End
xdotool key --repeat 120 --delay 5 BackSpace
xdotool type --delay 20 'C:\QyxFlow'
sleep 0.2  # let the last key events reach the edit box before the click
click 300 240  # Btn_Install
wait_height 396 30 || exit 1
qyx_shoot "$shots/progress.png"
if ! wait_height 316 180; then
  # What the run got to: the page, the setup's own log (written only when it ran) and
  # the data folder.
  qyx_shoot "$shots/stuck.png"
  echo "stuck; screenshot $shots/stuck.png"
  ls -la "$prefix/drive_c/users/Public/Documents/Brandname/"
  find "$prefix/drive_c/users" -name 'QYX-*.log' -newer "$work/services.log" -exec cat {} \;
  exit 1
fi
# The page is drawn a moment after the resize: shoot once the blue Start button shows.
qyx_wait_painted "$shots/finished.png" 240 225 "19,152,240" 20 || fail "Finished page not painted"

installed="$prefix/drive_c/QyxFlow/Brandname/Sample Tool/SampleTool.exe"
[ -f "$installed" ] || fail "sample product not at $installed"

query() { wine_run reg query "$1" /v "$2" /reg:32 2>/dev/null | tr -d '\r' | grep -i "$2"; }
query 'HKLM\Software\Pelmarch\1234' PID | grep -qi '0x4d2' || fail "PID record missing"
query 'HKLM\Software\Pelmarch\1234' InstallInfo | grep -qi 'QyxFlow' || fail "InstallInfo missing"
query 'HKLM\Software\Pelmarch\1234' JoinUserExperience | grep -qi '0x1' ||
  fail "installer's JoinUserExperience record missing"

# Close from Finished: the question is answered OK, the run ends and reports.
click 634 14
box=
end=$((SECONDS + 20))
while [ -z "$box" ] && [ $SECONDS -lt $end ]; do
  box=$(xdotool search --onlyvisible --name '^Information$' 2>/dev/null | head -n 1)
  sleep 0.1
done
[ -n "$box" ] || fail "no close question"
[ -n "$box" ] && xdotool windowactivate --sync "$box" 2>/dev/null; xdotool key Return
end=$((SECONDS + 60))
while kill -0 "$QYX_PID" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.1; done
kill -0 "$QYX_PID" 2>/dev/null && fail "installer still running after the close"

report=$(ls "$work"/reports/report-*.xml 2>/dev/null | head -n 1)
if [ -z "$report" ]; then
  fail "no usage report stored"
else
  grep -q '<qyx_tracker' "$report" || fail "report is no qyx_tracker document"
  grep -q 'product_id="1234"' "$report" || fail "report lacks the product id"
  # Customize and Install on the first page, the close on the last; the typed folder;
  # a finished download and a successful setup.
  for want in '<firstuiaction>192</firstuiaction>' '<thirduiaction>2</thirduiaction>' \
              '<installpath>C:\QyxFlow\</installpath>' '<ischangepath>1</ischangepath>' \
              '<downstate>1000</downstate>' '<installstate>2000</installstate>'; do
    grep -qF "$want" "$report" || fail "report lacks $want"
  done
  echo "report: $report"
fi
echo "screenshots: $shots/progress.png $shots/finished.png"
exit $status
