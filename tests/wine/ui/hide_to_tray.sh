#!/usr/bin/env bash
# The real installer hides to the tray from its caption's minimise button (the window
# goes only when the shell took the icon), and a click on the icon brings it back
# centred on the screen. The shell's click is played by tray_poke.exe.
set -u
QYX_SOURCE_DIR=$1 exe=$2 poke=$3 build=$4
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_window.sh"
qyx_require_display
title="Brandname Sample Tool"

# Caption_Close on the Initial page asks first; OK ends the installer.
close_installer() {
  if [ -n "${QYX_WID:-}" ] && xdotool getwindowgeometry "$QYX_WID" >/dev/null 2>&1; then
    qyx_geometry
    xdotool mousemove $((QYX_X + 634)) $((QYX_Y + 14)) click 1 2>/dev/null
    local end=$((SECONDS + 20)) box=
    while [ $SECONDS -lt $end ] && [ -z "$box" ]; do
      box=$(xdotool search --onlyvisible --name '^Information$' 2>/dev/null | head -n 1)
      [ -z "$box" ] && sleep 0.1
    done
    [ -n "$box" ] && QYX_BUILD_DIR=$build bash "$QYX_SOURCE_DIR/cmake/wine-run.sh" "$poke" ok Information
  fi
  qyx_stop
}

visible() {
  qyx_visible "$title"
}
# True only when a search got through and found no such window.
hidden() {
  local w
  w=$(qyx_visible "$title") && [ -z "$w" ]
}

qyx_start_installer "$exe" "$build"
trap close_installer EXIT
qyx_wait_window "$title" 180 || exit 1
qyx_wait_painted "$build/tray_before.png" 240 225 "19,152,240" 30 || exit 1

# Away from the centre first, so that coming back shows the centring.
qyx_geometry
xdotool windowmove "$QYX_WID" 10 10
end=$((SECONDS + 10))
while [ $SECONDS -lt $end ]; do qyx_geometry; [ "$QYX_X" -lt 100 ] && break; sleep 0.1; done

# Under Wine without a window manager the shell's icon calls and each hide and show wait
# seconds for window states no one sets, so every step below gets a generous bound.
xdotool mousemove $((QYX_X + 612)) $((QYX_Y + 14)) click 1
end=$((SECONDS + 60))
while [ $SECONDS -lt $end ] && ! hidden; do sleep 0.1; done
if ! hidden; then
  echo "FAIL: the window stayed visible after hiding to the tray"
  exit 1
fi
echo "hidden to the tray"

QYX_BUILD_DIR=$build bash "$QYX_SOURCE_DIR/cmake/wine-run.sh" "$poke" left || {
  echo "FAIL: no installer window to post the icon's click to"
  exit 1
}
end=$((SECONDS + 60))
while [ $SECONDS -lt $end ] && [ -z "$(visible)" ]; do sleep 0.1; done
QYX_WID=$(visible)
if [ -z "$QYX_WID" ]; then
  echo "FAIL: a click on the icon did not bring the window back"
  exit 1
fi
# Shown first, then moved: the move may reach the display a little later.
eval "$(xdotool getdisplaygeometry --shell)"
centred() {
  qyx_geometry
  want_x=$(((WIDTH - QYX_W) / 2)) want_y=$(((HEIGHT - QYX_H) / 2))
  local dx=$((QYX_X - want_x)) dy=$((QYX_Y - want_y))
  [ ${dx#-} -le 2 ] && [ ${dy#-} -le 2 ]
}
end=$((SECONDS + 20))
while [ $SECONDS -lt $end ] && ! centred; do sleep 0.1; done
echo "back at $QYX_X,$QYX_Y; centre is $want_x,$want_y"
if ! centred; then
  echo "FAIL: the window did not come back centred"
  exit 1
fi

# Hidden again, the icon's menu offers Exit, which ends the installer. One click: the
# window takes it once the icon's removal returns, which under Wine takes seconds.
xdotool mousemove $((QYX_X + 612)) $((QYX_Y + 14)) click 1
end=$((SECONDS + 60))
while [ $SECONDS -lt $end ] && ! hidden; do sleep 0.1; done
hidden || { echo "FAIL: the window did not hide a second time"; exit 1; }
QYX_BUILD_DIR=$build bash "$QYX_SOURCE_DIR/cmake/wine-run.sh" "$poke" right || exit 1
QYX_BUILD_DIR=$build bash "$QYX_SOURCE_DIR/cmake/wine-run.sh" "$poke" menu || {
  echo "FAIL: a right click on the icon opened no menu"
  exit 1
}
end=$((SECONDS + 60))
while [ $SECONDS -lt $end ] && kill -0 "$QYX_PID" 2>/dev/null; do sleep 0.1; done
if kill -0 "$QYX_PID" 2>/dev/null; then
  echo "FAIL: Exit from the icon's menu did not end the installer"
  exit 1
fi
echo "ended from the icon's menu"
QYX_WID=
exit 0
