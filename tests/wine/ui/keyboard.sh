#!/usr/bin/env bash
# The real installer with the keyboard alone (xdotool key presses, no clicks): Tab to
# the licence box shows the focus mark and Space clears the box (held for 1.5 s it
# toggles once), Esc on the licence question that Install then asks refuses (nothing
# installs), Return on "Customize Install" opens that page, the language combo changes
# language with Down and opens and closes its list with Alt+Down and Escape, the folder
# is typed, cut, replaced by a select-all and a paste through the clipboard, and Return
# on the
# Install button starts the download. Alt+F4 ends it. Screenshots land in
# <build>/screenshots/keys_*.png.
set -u
QYX_SOURCE_DIR=$1 exe=$2 build=$3
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_window.sh"
qyx_require_display
shots="$build/screenshots"
mkdir -p "$shots"
rm -f "$shots"/keys_*.png
prefix=$(qyx_prefix "$build")
settings="$prefix/drive_c/users/Public/Documents/Brandname/DownTask_1234.xml"
status=0
fail() { echo "FAIL: $*"; status=1; }

# The tree's maker services run only during the flow tests, which take turns with this
# one on the installer window: the run stays on the Progress page waiting for them.
forget_product() {
  rm -f "$settings"
  rm -rf "$prefix/drive_c/QyxKeys"
  find "$prefix/drive_c/users" -path '*Desktop*' -name '*.lnk' -newer "$build/keys.stamp" \
    -delete 2>/dev/null
}
touch "$build/keys.stamp"
forget_product
mkdir -p "$prefix/drive_c/QyxKeys"

key() { xdotool key --delay 60 "$@"; sleep 0.3; }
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
# expect_pixel SHOT X Y RGB WHAT
expect_pixel() {
  local got
  got=$(qyx_pixel "$1" "$2" "$3")
  [ "$got" = "$4" ] || fail "$5: pixel $2,$3 of $(basename "$1") is $got, expected $4"
}
crop_sum() { convert "$1" -crop "$2" +repage rgb:- | md5sum | cut -d' ' -f1; }
# shoot_until SHOT GEOMETRY SUM: shoots until the crop's sum is SUM, for up to 5 s (a
# loaded machine repaints late); true when it came.
shoot_until() {
  local end=$((SECONDS + 5))
  while :; do
    qyx_shoot "$1"
    [ "$(crop_sum "$1" "$2")" = "$3" ] && return 0
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}

qyx_start_installer "$exe" "$build"
cleanup() {
  if kill -0 "$QYX_PID" 2>/dev/null; then
    [ -n "${QYX_WID:-}" ] && xdotool windowfocus "$QYX_WID" 2>/dev/null && xdotool key alt+F4
  fi
  qyx_stop
  forget_product
}
trap cleanup EXIT
qyx_wait_window "Brandname Sample Tool" 180 || exit 1
qyx_wait_painted "$shots/keys_initial.png" 240 225 "19,152,240" 30 || exit 1
xdotool windowfocus --sync "$QYX_WID" 2>/dev/null
sleep 0.5
# No key pressed yet: no mark around the Install button (mark at 224..398, 214..266).
expect_pixel "$shots/keys_initial.png" 225 240 "255,255,255" "mark before any key"

# Focus starts on Install: Tab reaches the licence box (the arrow on Install is no stop).
key Tab
qyx_shoot "$shots/keys_licence_focus.png"
expect_pixel "$shots/keys_licence_focus.png" 31 336 "255,255,255" "licence box mark, light edge"
expect_pixel "$shots/keys_licence_focus.png" 32 336 "31,31,31" "licence box mark"
ticked=$(crop_sum "$shots/keys_licence_focus.png" 21x21+34+326)
key space
qyx_shoot "$shots/keys_licence_cleared.png"
[ "$(crop_sum "$shots/keys_licence_cleared.png" 21x21+34+326)" != "$ticked" ] ||
  fail "Space did not clear the licence box"
cleared=$(crop_sum "$shots/keys_licence_cleared.png" 21x21+34+326)
# Held for 1.5 s (the display's auto-repeat sends some 40 key-downs): one toggle, on
# the release. An even count of toggles would leave it cleared.
xset r on 2>/dev/null
xdotool keydown space
sleep 1.5
xdotool keyup space
sleep 0.3
shoot_until "$shots/keys_licence_held.png" 21x21+34+326 "$ticked" ||
  fail "held Space did not toggle the licence box exactly once"
key space
shoot_until "$shots/keys_licence_cleared2.png" 21x21+34+326 "$cleared" ||
  fail "Space after the held one did not clear the box"

# With the box clear, Return on Install asks about refusing the licence; Esc on that
# question refuses: the page stays and nothing is installed. Then back to the box.
key shift+Tab
key Return
box= end=$((SECONDS + 20))
while [ -z "$box" ] && [ $SECONDS -lt $end ]; do
  box=$(xdotool search --onlyvisible --name '^Information$' 2>/dev/null | head -n 1)
  sleep 0.1
done
if [ -z "$box" ]; then
  fail "no licence question after Install with the box clear"
else
  xdotool windowactivate --sync "$box" 2>/dev/null
  key Escape
  end=$((SECONDS + 10))
  while xdotool search --onlyvisible --name '^Information$' >/dev/null 2>&1 &&
    [ $SECONDS -lt $end ]; do sleep 0.1; done
  sleep 1
  wait_height 366 1 || fail "Esc on the licence question left the first page"
  [ -f "$settings" ] && fail "Esc on the licence question started the installation"
fi
xdotool windowfocus --sync "$QYX_WID" 2>/dev/null
key Tab

# Tab, Tab to "Customize Install"; Return opens Customize.
key Tab Tab
qyx_shoot "$shots/keys_modify_focus.png"
expect_pixel "$shots/keys_modify_focus.png" 494 338 "31,31,31" "Customize button mark"
key Return
wait_height 502 10 || exit 1

# Tab to the language combo (the arrow beside "Customize" is no stop); Down picks the
# next language.
key Tab
key Down
key alt+Down
qyx_shoot "$shots/keys_combo_open.png"
# The open list below the box: its second item (Deutsch) is the selected one.
expect_pixel "$shots/keys_combo_open.png" 300 460 "19,152,240" "open language list"
key Escape
qyx_shoot "$shots/keys_combo_closed.png"
[ "$(qyx_pixel "$shots/keys_combo_closed.png" 300 460)" != "19,152,240" ] ||
  fail "Escape did not close the language list"
kill -0 "$QYX_PID" 2>/dev/null || { echo "FAIL: Escape on the open list ended the installer"; exit 1; }

# Back to the licence box (Shift+Tab three times), tick it again, then the folder box.
key shift+Tab shift+Tab shift+Tab
key space
qyx_shoot "$shots/keys_licence_again.png"
[ "$(crop_sum "$shots/keys_licence_again.png" 21x21+34+326)" = "$ticked" ] ||
  fail "Space did not tick the licence box again"
key Tab Tab Tab Tab
key End
xdotool key --repeat 120 --delay 5 BackSpace
xdotool type --delay 20 'C:\QyxKeys'
sleep 0.3
# Through the clipboard: select all and cut (the box is empty), type something else,
# select all and paste: the box holds the cut path alone.
key ctrl+a ctrl+x
xdotool type --delay 20 'C:\Elsewhere'
sleep 0.3
key ctrl+a ctrl+v
qyx_shoot "$shots/keys_folder_pasted.png"
# Shift+Tab five times to the Install button, and Return.
key shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
qyx_shoot "$shots/keys_install_focus.png"
expect_pixel "$shots/keys_install_focus.png" 225 240 "31,31,31" "Install button mark"
key Return
wait_height 396 30 || { qyx_shoot "$shots/keys_stuck.png"; exit 1; }
qyx_shoot "$shots/keys_progress.png"

# The download started with the keyboard's choices: the settings saved by it.
end=$((SECONDS + 10))
while [ ! -f "$settings" ] && [ $SECONDS -lt $end ]; do sleep 0.1; done
if [ -f "$settings" ]; then
  grep -q 'Deutsch' "$settings" || fail "settings do not hold the language chosen by keys"
  grep -qi 'QyxKeys' "$settings" || fail "settings do not hold the typed folder"
  grep -qi 'Elsewhere' "$settings" && fail "the pasted path did not replace the selected one"
else
  fail "no settings file saved at the start of the download"
fi

# Alt+F4 is still the system's close.
key alt+F4
end=$((SECONDS + 60))
while kill -0 "$QYX_PID" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.1; done
kill -0 "$QYX_PID" 2>/dev/null && fail "Alt+F4 did not end the installer"
exit $status
