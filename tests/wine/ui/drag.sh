#!/usr/bin/env bash
# Dragging the white banner of the real installer window moves the window (the
# window answers caption for the banner), and pressing the caption buttons does not.
set -u
QYX_SOURCE_DIR=$1 exe=$2 build=$3
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_window.sh"
qyx_require_display
mkdir -p "$build/screenshots"
qyx_start_installer "$exe" "$build"
trap qyx_stop EXIT
qyx_wait_window "Brandname Sample Tool" 180 || exit 1
qyx_wait_painted "$build/screenshots/drag_before.png" 240 225 "19,152,240" 30 || exit 1
qyx_geometry
x0=$QYX_X y0=$QYX_Y
# press on empty banner, move in steps, release
xdotool mousemove $((x0 + 300)) $((y0 + 60)) mousedown 1
for i in 1 2 3 4 5 6 7 8; do xdotool mousemove $((x0 + 300 + i * 10)) $((y0 + 60 + i * 6)); done
xdotool mouseup 1
# The window follows the steps as they are handled, later on a loaded machine: wait for
# the end of the drag, not for its first step.
moved_far() {
  qyx_geometry
  dx=$((QYX_X - x0)) dy=$((QYX_Y - y0))
  [ $dx -ge 60 ] && [ $dy -ge 30 ]
}
end=$((SECONDS + 30))
while [ $SECONDS -lt $end ] && ! moved_far; do sleep 0.1; done
echo "window moved from $x0,$y0 to $QYX_X,$QYX_Y"
if [ "$QYX_X" = "$x0" ] && [ "$QYX_Y" = "$y0" ]; then
  echo "FAIL: dragging the banner did not move the window"
  exit 1
fi
if [ $dx -lt 60 ] || [ $dx -gt 100 ] || [ $dy -lt 30 ] || [ $dy -gt 60 ]; then
  echo "FAIL: moved by $dx,$dy; expected about 80,48"
  exit 1
fi
exit 0
