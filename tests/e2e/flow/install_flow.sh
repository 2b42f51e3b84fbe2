#!/usr/bin/env bash
# A whole installation with the real installer under Wine on an X display, against the
# maker service on the build tree's loopback port serving the signed sample setup:
#   Initial -> Customize (folder C:\QyxFlow typed in) -> Install -> Progress -> Finished,
# then Caption_Close answered OK. Checks the sample product in the chosen folder, the
# registry records of the setup and of the installer, and the usage report the service
# stored in its database. Screenshots of Progress and Finished stay in <build>/screenshots/.
#   install_flow.sh SOURCE_DIR QyxSetup.exe BUILD_DIR signed.exe
set -u
QYX_SOURCE_DIR=$1 exe=$2 build=$3 setup=$4
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_window.sh"
qyx_require_display
command -v node >/dev/null || { echo "SKIP: no node for the maker service"; exit 77; }
[ -f "$setup" ] || { echo "SKIP: no signed sample setup at $setup"; exit 77; }

. "$QYX_SOURCE_DIR/tests/support/ui/qyx_flow.sh"

shots="$build/screenshots"
work="$build/e2e-flow"
mkdir -p "$shots"
rm -rf "$work" && mkdir -p "$work/reports"
rm -f "$shots/progress.png" "$shots/finished.png"
prefix=$(qyx_prefix "$build")
wine_run() { qyx_wine "$build" "$@"; }
status=0
fail() { echo "FAIL: $*"; status=1; }

# The prefix trusts the root that signed this tree's setups, whatever ran before.
qyx_prepare_prefix "$build" || exit 1
# A fresh machine as far as this product goes: no records, no settings, no folder. Run
# again at the end so the shared prefix is left as other tests expect it.
qyx_forget_product "$build" QyxFlow
mkdir -p "$prefix/drive_c/QyxFlow"

# The service on the tree's own port (the build's service base).
qyx_start_services "$build" "$setup" "$work" || exit 1

cleanup() {
  qyx_stop
  qyx_stop_services
  qyx_forget_product "$build" QyxFlow
}
trap cleanup EXIT

qyx_start_installer "$exe" "$build"
qyx_wait_window "Brandname Sample Tool" 180 || exit 1
qyx_wait_initial "$work/initial.png" || exit 1

# Customize, then replace the folder text.
qyx_click 556 338
qyx_wait_height $QYX_PAGE_CUSTOMIZE 10 || exit 1
qyx_click 340 439
xdotool key End
xdotool key --repeat 120 --delay 5 BackSpace
xdotool type --delay 20 'C:\QyxFlow'
sleep 0.2  # let the last key events reach the edit box before the click
qyx_click 300 240  # Btn_Install
qyx_wait_height $QYX_PAGE_PROGRESS 30 || exit 1
qyx_shoot "$shots/progress.png"
if ! qyx_wait_height $QYX_PAGE_FINISHED 180; then
  # What the run got to: the page, the setup's own log (written only when it ran) and
  # the data folder.
  qyx_shoot "$shots/stuck.png"
  echo "stuck; screenshot $shots/stuck.png"
  ls -la "$prefix/drive_c/users/Public/Documents/Brandname/"
  qyx_setup_log "$prefix" "$work/services.started"
  exit 1
fi
# The page is drawn a moment after the resize: shoot once the blue Start button shows.
qyx_wait_finished 5 "$shots/finished.png" || fail "Finished page not painted"

installed="$prefix/drive_c/QyxFlow/Brandname/Sample Tool/SampleTool.exe"
[ -f "$installed" ] || fail "sample product not at $installed"

query() { wine_run reg query "$1" /v "$2" /reg:32 2>/dev/null | tr -d '\r' | grep -i "$2"; }
query 'HKLM\Software\Pelmarch\1234' PID | grep -qi '0x4d2' || fail "PID record missing"
query 'HKLM\Software\Pelmarch\1234' InstallInfo | grep -qi 'QyxFlow' || fail "InstallInfo missing"
query 'HKLM\Software\Pelmarch\1234' JoinUserExperience | grep -qi '0x1' ||
  fail "installer's JoinUserExperience record missing"

# Close from Finished: the question is answered OK, the run ends and reports.
qyx_close_finished || fail "closing from Finished"

report=$(qyx_saved_reports "$work" | head -n 1)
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
  # Under another Windows version (QYX_WINVER) the report carries that version.
  if [ -n "${QYX_WINVER:-}" ]; then
    . "$QYX_SOURCE_DIR/cmake/wine-prefix.sh"
    want=$(qyx_winver_number "$QYX_WINVER")
    got=$(qyx_report_field "$report" winver)
    [ "$got" = "$want" ] || fail "report's winver is '$got', expected $want ($QYX_WINVER)"
  fi
  echo "report: $report"
fi
echo "screenshots: $shots/progress.png $shots/finished.png"
exit $status
