# Shell helpers for tests that drive the real installer window under Wine on an X
# display: start it in the build tree's private prefix, find its X window, read its
# geometry and pixels, and close it again. Every wait polls with a deadline.
# Sourced by tests/e2e/window and tests/wine/ui; needs DISPLAY, xdotool, imagemagick.

# qyx_prefix BUILD: prints the Wine prefix the tree's programs run in (QYX_WINEPREFIX,
# else the one of the Windows version QYX_WINVER names, else the tree's own), made first
# when it is missing, so that a test can put files into it.
qyx_prefix() {
  QYX_BUILD_DIR=$1 bash "$QYX_SOURCE_DIR/cmake/wine-run.sh" --prepare >/dev/null 2>&1
  echo "${QYX_WINEPREFIX:-$1/wineprefix${QYX_WINVER:+-$QYX_WINVER}}"
}

qyx_require_display() {
  if [ -z "${DISPLAY:-}" ] || ! xdotool getmouselocation >/dev/null 2>&1; then
    echo "SKIP: no X display (set DISPLAY to a running Xvfb)"
    exit 77
  fi
}

# qyx_start_installer EXE BUILD_DIR: runs the installer through the Wine runner and
# sets QYX_PID.
qyx_start_installer() {
  local exe=$1 build=$2
  QYX_BUILD_DIR=$build bash "$QYX_SOURCE_DIR/cmake/wine-run.sh" "$exe" >"$build/qyx_window_wine.log" 2>&1 &
  QYX_PID=$!
  QYX_BUILD=$build
}

# qyx_wait_window TITLE SECONDS: sets QYX_WID to the visible window with that exact title.
qyx_wait_window() {
  local title=$1 limit=$2 end=$((SECONDS + $2))
  QYX_WID=
  while [ $SECONDS -lt $end ]; do
    QYX_WID=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1)
    [ -n "$QYX_WID" ] && return 0
    kill -0 "$QYX_PID" 2>/dev/null || { echo "installer ended early"; return 1; }
    sleep 0.1
  done
  echo "no window titled '$title' within ${limit}s"
  return 1
}

# qyx_visible TITLE: prints the visible window with that exact title, nothing when there is
# none. A search that meets a window being destroyed (a tooltip, a balloon) stops at an X
# error having found nothing; it is repeated, so that nothing means none. Fails when no
# search got through.
qyx_visible() {
  local out i
  for i in 1 2 3 4 5 6 7 8 9 10; do
    out=$(xdotool search --onlyvisible --name "^$1\$" 2>&1)
    case $out in *"X Error"*) sleep 0.05; continue ;; esac
    printf '%s\n' "$out" | grep -E '^[0-9]+$' | head -n 1
    return 0
  done
  return 1
}

# qyx_geometry: sets QYX_X QYX_Y QYX_W QYX_H of QYX_WID (root coordinates).
qyx_geometry() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$QYX_WID")"
  QYX_X=$X QYX_Y=$Y QYX_W=$WIDTH QYX_H=$HEIGHT
}

# qyx_pixel FILE X Y: prints the pixel as "r,g,b".
qyx_pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}

# qyx_shoot OUT: the root window, cropped to the installer window.
qyx_shoot() {
  qyx_geometry
  import -window root -crop "${QYX_W}x${QYX_H}+${QYX_X}+${QYX_Y}" +repage "$1"
}

# qyx_wait_painted OUT X Y RGB SECONDS: shoots until the window pixel at X,Y is RGB.
qyx_wait_painted() {
  local out=$1 x=$2 y=$3 want=$4 end=$((SECONDS + $5)) got=
  while [ $SECONDS -lt $end ]; do
    qyx_shoot "$out" 2>/dev/null && got=$(qyx_pixel "$out" "$x" "$y")
    [ "$got" = "$want" ] && return 0
    sleep 0.2
  done
  echo "pixel $x,$y is '$got', expected $want"
  return 1
}

# qyx_stop: clicks Caption_Close (at the window's scale: QYX_SCALE percent, 100 unless
# set), answers the closing question with OK when a helper that can press it is named in
# QYX_POKE (tests/wine/ui's poke tool), waits for the process, and ends only that process
# if it lingers. Never `wineserver -k`: other tests share the prefix and would be killed
# with it.
qyx_stop() {
  if [ -n "${QYX_WID:-}" ] && xdotool getwindowgeometry "$QYX_WID" >/dev/null 2>&1; then
    qyx_geometry
    local scale=${QYX_SCALE:-100}
    xdotool mousemove $((QYX_X + 634 * scale / 100)) $((QYX_Y + 14 * scale / 100)) click 1 \
      2>/dev/null
  fi
  local end=$((SECONDS + 15)) answered=
  while [ $SECONDS -lt $end ] && kill -0 "$QYX_PID" 2>/dev/null; do
    if [ -z "$answered" ] && [ -n "${QYX_POKE:-}" ] &&
       xdotool search --name '^Information$' >/dev/null 2>&1; then
      QYX_BUILD_DIR=$QYX_BUILD bash "$QYX_SOURCE_DIR/cmake/wine-run.sh" "$QYX_POKE" ok Information \
        >/dev/null 2>&1 && answered=1
    fi
    sleep 0.1
  done
  if kill -0 "$QYX_PID" 2>/dev/null; then
    echo "installer did not close; ending it"
    kill "$QYX_PID" 2>/dev/null
    end=$((SECONDS + 5))
    while [ $SECONDS -lt $end ] && kill -0 "$QYX_PID" 2>/dev/null; do sleep 0.1; done
    kill -9 "$QYX_PID" 2>/dev/null
  fi
  wait "$QYX_PID" 2>/dev/null
  return 0
}

# qyx_ink FILE W H X Y LIGHT|DARK: fraction (0..1) of light or dark pixels in a region,
# to tell drawn text from an empty face.
qyx_ink() {
  local op=; [ "$6" = DARK ] && op=-negate
  convert "$1" -crop "${2}x${3}+${4}+${5}" +repage -colorspace gray -threshold 75% $op \
    -format "%[fx:mean]" info:
}
