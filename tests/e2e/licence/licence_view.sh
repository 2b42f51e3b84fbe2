#!/usr/bin/env bash
# The licence page in the real installer under Wine, against the maker service:
# a click on the licence link opens the Licence page, whose box shows the licence text
# (this Wine has no HTML engine, so the installer reads the page itself and shows it as
# text); the mouse wheel scrolls it; no dialog of any kind opens. Screenshots stay in
# <build>/screenshots/licence*.png.
#   licence_view.sh SOURCE_DIR QyxSetup.exe BUILD_DIR signed.exe
set -u
QYX_SOURCE_DIR=$1 exe=$2 build=$3 setup=$4
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_window.sh"
qyx_require_display
command -v node >/dev/null || { echo "SKIP: no node for the maker service"; exit 77; }
[ -f "$setup" ] || { echo "SKIP: no signed sample setup at $setup"; exit 77; }
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_flow.sh"

shots="$build/screenshots"
work="$build/e2e-licence"
mkdir -p "$shots"
rm -rf "$work" && mkdir -p "$work"
rm -f "$shots/licence.png" "$shots/licence_scrolled.png"
status=0
fail() { echo "FAIL: $*"; status=1; }

qyx_prepare_prefix "$build" || exit 1
qyx_forget_product "$build"
qyx_start_services "$build" "$setup" "$work" || exit 1
cleanup() {
  qyx_stop
  qyx_stop_services
  qyx_forget_product "$build"
}
trap cleanup EXIT

qyx_start_installer "$exe" "$build"
qyx_wait_window "Brandname Sample Tool" 180 || exit 1
qyx_wait_initial "$work/initial.png" || exit 1

# The box of the licence view (LicenseIE at 21,392, 608 x 132) on the Licence page.
box="600 126 25 395"
qyx_click 200 343  # Btn_License
qyx_wait_height 546 10 || exit 1
# The text arrives once the browser is found to show no document and the page is read.
end=$((SECONDS + 30)) ink=0
while [ $SECONDS -lt $end ]; do
  qyx_shoot "$shots/licence.png" 2>/dev/null
  ink=$(qyx_ink "$shots/licence.png" $box DARK)
  awk -v g="$ink" 'BEGIN { exit !(g > 0.03) }' && break
  sleep 0.3
done
awk -v g="$ink" 'BEGIN { exit !(g > 0.03) }' || fail "no licence text in the box (ink $ink)"
echo "licence box ink: $ink"

# The wheel over the box scrolls the text.
qyx_geometry
xdotool mousemove $((QYX_X + 300)) $((QYX_Y + 450))
sleep 0.2
before=$(convert "$shots/licence.png" -crop 580x126+25+395 +repage -format '%#' info:)
for _ in 1 2 3; do xdotool click 5; sleep 0.1; done
end=$((SECONDS + 10)) after=$before
while [ $SECONDS -lt $end ] && [ "$after" = "$before" ]; do
  sleep 0.2
  qyx_shoot "$shots/licence_scrolled.png" 2>/dev/null
  after=$(convert "$shots/licence_scrolled.png" -crop 580x126+25+395 +repage -format '%#' info:)
done
[ "$after" != "$before" ] || fail "the wheel did not scroll the licence text"

# No dialog opened on the way (an offer to install an HTML engine would be one).
others=$(xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r w; do
  name=$(xdotool getwindowname "$w" 2>/dev/null)
  [ "$w" != "$QYX_WID" ] && [ -n "$name" ] && echo "$name"
done | grep -v -x -e 'Brandname Sample Tool' || true)
[ -z "$others" ] || fail "other windows opened: $others"

echo "screenshots: $shots/licence.png $shots/licence_scrolled.png"
exit $status
