#!/usr/bin/env bash
# The real installer as a screen reader sees it, from another process
# (accessible_probe.exe): the client object of the window holds the Install button by
# name and role at its place, and the licence box checked; the box's default action
# clears it (drawn cleared, a state-change event with its child id) and Space ticks it
# again; Tab raises a focus event; "Customize Install" pressed by its default action
# brings the options into sight (a reorder event); on the Licence page Tab reaches the
# licence text (one read-only text item) and then its link; an object held past the
# window's end answers errors.
# Screenshots land in <build>/screenshots/a11y_*.png.
set -u
QYX_SOURCE_DIR=$1 exe=$2 probe_exe=$3 build=$4
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_window.sh"
qyx_require_display
shots="$build/screenshots"
mkdir -p "$shots"
rm -f "$shots"/a11y_*.png
out="$build/a11y"
rm -rf "$out"
mkdir -p "$out"
settings="$(qyx_prefix "$build")/drive_c/users/Public/Documents/Brandname/DownTask_1234.xml"
title="Brandname Sample Tool"
licence="I've read and accepted Brandname License Agreement"
status=0
fail() { echo "FAIL: $*"; status=1; }
probe() {
  QYX_BUILD_DIR=$build bash "$QYX_SOURCE_DIR/cmake/wine-run.sh" "$probe_exe" "$@" 2>/dev/null |
    sed -u 's/\r$//'
}
# field FILE NAME ROLE N: field N of the first child line with that name and role.
field() { awk -F'|' -v n="$2" -v r="$3" -v f="$4" '$2 == n && $3 == r { print $f; exit }' "$1"; }
# wait_for FILE PATTERN SECONDS
wait_for() {
  local end=$((SECONDS + $3))
  while [ $SECONDS -lt $end ]; do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
# tree_until NAME ROLE FIELD REGEX SECONDS: reads the tree until the child's field matches.
tree_until() {
  local end=$((SECONDS + $5))
  while [ $SECONDS -lt $end ]; do
    probe tree "$title" >"$out/tree_last.txt"
    [[ "$(field "$out/tree_last.txt" "$1" "$2" "$3")" =~ $4 ]] && return 0
    sleep 0.2
  done
  return 1
}
crop_sum() { convert "$1" -crop "$2" +repage rgb:- | md5sum | cut -d' ' -f1; }
bg_pids=()
wait_pid() {  # wait_pid PID SECONDS: exit code, or 124 when still running
  local end=$((SECONDS + $2))
  while kill -0 "$1" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.1; done
  kill -0 "$1" 2>/dev/null && return 124
  wait "$1"
}

rm -f "$settings"
qyx_start_installer "$exe" "$build"
cleanup() {
  qyx_stop
  for pid in "${bg_pids[@]}"; do
    kill -0 "$pid" 2>/dev/null && kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -f "$settings"
}
trap cleanup EXIT
qyx_wait_window "$title" 180 || exit 1
qyx_wait_painted "$shots/a11y_initial.png" 240 225 "19,152,240" 30 || exit 1
ticked=$(crop_sum "$shots/a11y_initial.png" 21x21+34+326)

probe tree "$title" >"$out/tree.txt"
cat "$out/tree.txt"
grep -q '^window|Brandname Sample Tool|client|' "$out/tree.txt" || fail "no client object named by the title"
install_id=$(field "$out/tree.txt" Install pushbutton 1)
[ -n "$install_id" ] || { echo "FAIL: no push button named Install"; exit 1; }
[ "$(field "$out/tree.txt" Install pushbutton 5)" = "227,217,168,46" ] ||
  fail "Install button's location is $(field "$out/tree.txt" Install pushbutton 5)"
[ "$(field "$out/tree.txt" Install pushbutton 6)" = "Press" ] || fail "Install's default action"
[ "$(field "$out/tree.txt" Install pushbutton 8)" = "$install_id" ] ||
  fail "hit test at Install's centre found $(field "$out/tree.txt" Install pushbutton 8)"
[[ "$(field "$out/tree.txt" Install pushbutton 4)" =~ (invisible|unavailable) ]] &&
  fail "Install is $(field "$out/tree.txt" Install pushbutton 4)"
box_id=$(field "$out/tree.txt" "$licence" checkbutton 1)
[ -n "$box_id" ] || { echo "FAIL: no check button named by the licence text"; exit 1; }
[[ "$(field "$out/tree.txt" "$licence" checkbutton 4)" =~ (^|,)checked(,|$) ]] ||
  fail "licence box not checked: $(field "$out/tree.txt" "$licence" checkbutton 4)"
[ "$(field "$out/tree.txt" "$licence" checkbutton 6)" = "Uncheck" ] || fail "licence box's action"
[ -n "$(field "$out/tree.txt" "$licence" link 1)" ] || fail "no link named by the licence text"
[[ "$(field "$out/tree.txt" "Start Now" pushbutton 4)" =~ invisible ]] ||
  fail "the hidden Start Now button is not invisible"
grep -q '^parent|window$' "$out/tree.txt" || fail "the client's parent is not the window object"
grep -q '^navigation|ok$' "$out/tree.txt" || fail "accNavigate and the child list disagree"

# Events from here on.
probe watch "$title" 120 >"$out/events.txt" &
bg_pids+=($!)
wait_for "$out/events.txt" '^watching' 60 || fail "the event watcher did not start"

# The box's default action, as a reader would do it.
probe do "$title" "$licence" checkbutton || fail "accDoDefaultAction on the licence box"
tree_until "$licence" checkbutton 6 '^Check$' 15 ||
  fail "licence box still $(field "$out/tree_last.txt" "$licence" checkbutton 4) after its action"
[[ "$(field "$out/tree_last.txt" "$licence" checkbutton 4)" =~ checked ]] && fail "box still checked"
[ "$(field "$out/tree_last.txt" "$licence" checkbutton 6)" = "Check" ] ||
  fail "cleared box's action is $(field "$out/tree_last.txt" "$licence" checkbutton 6)"
qyx_shoot "$shots/a11y_cleared.png"
[ "$(crop_sum "$shots/a11y_cleared.png" 21x21+34+326)" != "$ticked" ] ||
  fail "the box is still drawn ticked after its default action"
wait_for "$out/events.txt" "^event|statechange|$box_id\$" 15 ||
  fail "no state-change event for the licence box (child $box_id)"

# The keyboard: Tab moves the focus (an event), Space on the box ticks it again.
xdotool windowfocus --sync "$QYX_WID" 2>/dev/null
sleep 0.5
xdotool key --delay 60 Tab
wait_for "$out/events.txt" '^event|focus|[0-9]' 15 || fail "no focus event after Tab"
# Focus on the box by Tab presses (the reader's focus follows).
for _ in 1 2 3 4 5 6 7 8; do
  probe tree "$title" >"$out/tree_focus.txt"
  [[ "$(field "$out/tree_focus.txt" "$licence" checkbutton 4)" =~ focused ]] && break
  xdotool key --delay 60 Tab
  sleep 0.3
done
grep -q "^focus|$box_id\$" "$out/tree_focus.txt" || fail "get_accFocus is not the licence box"
xdotool key --delay 60 space
tree_until "$licence" checkbutton 4 '(^|,)checked(,|$)' 15 ||
  fail "Space did not tick the box for the reader: $(field "$out/tree_last.txt" "$licence" checkbutton 4)"
qyx_shoot "$shots/a11y_ticked_again.png"

# The Customize page by the reader: the language combo comes into sight.
probe do "$title" "Customize Install" pushbutton || fail "accDoDefaultAction on Customize Install"
tree_until "Please Select a language:" combobox 4 '^(collapsed,focusable|focusable,collapsed)$' 15 ||
  fail "the combo is $(field "$out/tree_last.txt" "Please Select a language:" combobox 4) on Customize"
[ "$(field "$out/tree_last.txt" "Please Select a language:" combobox 7)" = English ] ||
  fail "the combo's value is $(field "$out/tree_last.txt" "Please Select a language:" combobox 7)"
wait_for "$out/events.txt" '^event|reorder|0$' 15 || fail "no reorder event for the new page"
qyx_shoot "$shots/a11y_customize.png"
grep "^event|" "$out/events.txt" | sort | uniq -c

# The Licence page by the reader. This Wine has no HTML engine, so the text that stands
# in for the browser shows the page (here a line saying it could not be read: no
# services run in this test): one read-only text item and its link a second, both
# reached by Tab.
probe do "$title" "$licence" link || fail "accDoDefaultAction on the licence link"
tree_until "Licence agreement" editabletext 1 '^[0-9]+$' 30 ||
  fail "no licence text item on the Licence page"
text_id=$(field "$out/tree_last.txt" "Licence agreement" editabletext 1)
[[ "$(field "$out/tree_last.txt" "Licence agreement" editabletext 4)" =~ readonly ]] ||
  fail "the licence text is $(field "$out/tree_last.txt" "Licence agreement" editabletext 4)"
link_line=$(awk -F'|' -v id="$((text_id + 1))" '$1 == id { print; exit }' "$out/tree_last.txt")
[[ "$link_line" =~ \|link\| && "$link_line" =~ licen[cs]e\ agreement ]] ||
  fail "the item after the licence text is not its link: $link_line"
xdotool windowfocus --sync "$QYX_WID" 2>/dev/null
for _ in $(seq 1 12); do
  probe tree "$title" >"$out/tree_licence.txt"
  [[ "$(field "$out/tree_licence.txt" "Licence agreement" editabletext 4)" =~ focused ]] && break
  xdotool key --delay 60 Tab
  sleep 0.3
done
grep -q "^focus|$text_id\$" "$out/tree_licence.txt" || fail "Tab did not reach the licence text"
xdotool key --delay 60 Tab
sleep 0.3
probe tree "$title" >"$out/tree_licence.txt"
grep -q "^focus|$((text_id + 1))\$" "$out/tree_licence.txt" ||
  fail "Tab after the licence text did not reach its link"
qyx_shoot "$shots/a11y_licence.png"

# An object held past the window's end answers errors, and the reader lives on.
probe hold "$title" 90 >"$out/hold.txt" &
hold_pid=$!
bg_pids+=($hold_pid)
wait_for "$out/hold.txt" '^held' 60 || fail "the holder did not get the object"
QYX_POKE=${QYX_POKE:-} qyx_stop
wait_pid "$hold_pid" 60
rc=$?
cat "$out/hold.txt"
[ $rc -eq 0 ] || fail "the held object after the window's end (exit $rc)"
exit $status
