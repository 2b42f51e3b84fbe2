#!/usr/bin/env bash
# The real installer under Wine on an X display: its window appears with the product's
# title at the skin's width and the Initial page's height, painted (blue Install button
# on the white banner), and a screenshot of it is left at <build>/screenshots/initial.png.
set -u
QYX_SOURCE_DIR=$1 exe=$2 build=$3
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_window.sh"
qyx_require_display
shots="$build/screenshots"
mkdir -p "$shots"
rm -f "$shots/initial.png"

qyx_start_installer "$exe" "$build"
trap qyx_stop EXIT
# The first run in a fresh prefix creates it, which takes a while.
qyx_wait_window "Brandname Sample Tool" 180 || exit 1
# Btn_Install is blue for the sample product (skin "blue"); banner white.
qyx_wait_painted "$shots/initial.png" 240 225 "19,152,240" 30 || exit 1
qyx_geometry
status=0
[ "$QYX_W" = 652 ] || { echo "width $QYX_W, expected 652"; status=1; }
[ "$QYX_H" = 366 ] || { echo "height $QYX_H, expected 366"; status=1; }
white=$(qyx_pixel "$shots/initial.png" 40 200)
[ "$white" = "255,255,255" ] || { echo "banner pixel is $white"; status=1; }
# Texts are drawn: white letters on the Install button, dark ones in the licence line
# and in the Customize Install button.
check_ink() {
  local got
  got=$(qyx_ink "$shots/initial.png" "$@")
  awk -v g="$got" 'BEGIN { exit !(g > 0.04) }' || { echo "no text in $*: ink $got"; status=1; }
}
check_ink 110 26 250 227 LIGHT
check_ink 120 20 68 334 DARK
check_ink 90 20 506 328 DARK
# centred on the 1280x1024 screen
[ "$QYX_X" = $(((1280 - 652) / 2)) ] || echo "note: window at x=$QYX_X"
import -window root "$shots/initial_screen.png" 2>/dev/null
echo "screenshot: $shots/initial.png"
exit $status
