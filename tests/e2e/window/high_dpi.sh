#!/usr/bin/env bash
# The real installer under Wine at 144 dpi (150 %), in a Wine prefix of its own whose
# registry sets LogPixels to 144, so the tree's prefix stays at 96 dpi for every other
# test: the window is 1.5 times the skin's size (978 x 549 for the Initial page), it is
# painted at the scaled places, and its text is drawn at the larger size, not stretched
# from the 100 % frame; a click at the scaled place of Customize Install opens that page
# at its scaled height, and the Licence page (978 x 819), which would run past the bottom
# of the 1024-pixel screen from where the centred window stands, moves the window up to
# stay inside the work area. Leaves <build>/screenshots/initial_144dpi.png,
# customize_144dpi.png and licence_144dpi.png.
set -u
QYX_SOURCE_DIR=$1 exe=$2 build=$3
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_window.sh"
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_flow.sh"
qyx_require_display
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c "import PIL" 2>/dev/null ||
  { echo "SKIP: no python3-pil to measure the text"; exit 77; }
shots="$build/screenshots"
mkdir -p "$shots"
shot="$shots/initial_144dpi.png"
rm -f "$shot"

wine_run() { QYX_BUILD_DIR=$build bash "$QYX_SOURCE_DIR/cmake/wine-run.sh" "$@"; }
# A prefix of its own: a clone of the one the tree's programs run in (QYX_WINVER's when
# set), made when missing (cmake/wine-prefix.sh). Without hard links wine-run.sh makes a
# fresh prefix instead.
. "$QYX_SOURCE_DIR/cmake/wine-prefix.sh"
base=$(qyx_prefix "$build")
prefix="$base-144dpi"
[ -f "$prefix/.qyx-ready" ] || qyx_clone_prefix "$base" "$prefix" || true
export QYX_WINEPREFIX="$prefix"
export QYX_SCALE=150
# Both places Wine and Windows read the screen's DPI from.
for key in 'HKCU\Control Panel\Desktop' \
           'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
  wine_run reg add "$key" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1 ||
    { echo "cannot set LogPixels under $key"; exit 1; }
done

qyx_start_installer "$exe" "$build"
trap qyx_stop EXIT
qyx_wait_window "Brandname Sample Tool" 180 || exit 1
# Btn_Install (227,217 168x46 in the skin) is blue at the scaled place.
qyx_wait_painted "$shot" 360 337 "19,152,240" 30 || exit 1
qyx_geometry
status=0
[ "$QYX_W" = 978 ] || { echo "width $QYX_W, expected 978 (652 at 150 %)"; status=1; }
[ "$QYX_H" = 549 ] || { echo "height $QYX_H, expected 549 (366 at 150 %)"; status=1; }
white=$(qyx_pixel "$shot" 60 300)
[ "$white" = "255,255,255" ] || { echo "banner pixel is $white"; status=1; }
check_ink() {
  local got
  got=$(qyx_ink "$shot" "$@")
  awk -v g="$got" 'BEGIN { exit !(g > 0.04) }' || { echo "no text in $*: ink $got"; status=1; }
}
check_ink 165 39 375 340 LIGHT  # the Install button's label
check_ink 180 30 102 501 DARK   # the licence line
check_ink 135 30 759 492 DARK   # Customize Install

# Crisp text: the Install label's letters are as tall as the 27-pixel bold face draws
# them (a 100 % frame has 13-pixel capitals), and their strokes have solid cores: more
# pixels fully white than edge pixels between white and the button's blue. A 100 %
# frame stretched to 150 % has about half as many (nearest pixel) or a sixth (smooth).
/usr/bin/python3 - "$shot" <<'PY' || status=1
import sys
from PIL import Image

img = Image.open(sys.argv[1]).convert("RGB")
box = img.crop((375, 340, 375 + 165, 340 + 39))
w, h = box.size
px = box.load()
# On the blue face (19,152,240) the red channel tells how much of a pixel is white.
rows = [y for y in range(h) if any(px[x, y][0] > 128 for x in range(w))]
if not rows:
    sys.exit("no label ink")
height = rows[-1] - rows[0] + 1
solid = sum(1 for y in range(h) for x in range(w) if px[x, y][0] > 235)
edge = sum(1 for y in range(h) for x in range(w) if 40 < px[x, y][0] <= 235)
ratio = solid / max(1, edge)
print("label: letters %d px tall, %d solid and %d edge pixels (%.2f)" % (height, solid, edge, ratio))
bad = []
if height < 18:
    bad.append("letters %d px tall, expected the 150 %% size (18 or more)" % height)
if ratio < 0.9:
    bad.append("strokes without solid cores, as in a stretched frame")
if bad:
    sys.exit("; ".join(bad))
PY
# The mouse works in the window's pixels: Btn_Modify's centre (556,338) at 150 %.
qyx_click 834 507
if qyx_wait_height 753 10; then
  qyx_shoot "$shots/customize_144dpi.png"
else
  status=1
fi
# The licence link (Btn_License's centre 271,343 at 150 %): the window grows to 819
# pixels and stays on the screen (Xvfb's work area is the whole 1280 x 1024 screen).
qyx_click 406 515
if qyx_wait_height 819 10; then
  qyx_geometry
  qyx_shoot "$shots/licence_144dpi.png"
  screen_h=$(xdotool getdisplaygeometry | cut -d' ' -f2)
  if [ $((QYX_Y + QYX_H)) -gt "$screen_h" ] || [ "$QYX_Y" -lt 0 ]; then
    echo "Licence page at y $QYX_Y, height $QYX_H: off the ${screen_h}-pixel screen"
    status=1
  fi
else
  status=1
fi
import -window root "$shots/initial_144dpi_screen.png" 2>/dev/null
echo "screenshot: $shot"
exit $status
