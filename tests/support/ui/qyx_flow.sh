# Shell helpers for a whole installation of the sample product with the real installer:
# the maker's services on the build tree's own port (scripts/lib/services.sh, sourced
# here), a clean slate for the product in the tree's Wine prefix, the trust in the tree's
# test root, clicks at the skin's coordinates and the page heights that tell where the
# window is. Shared by the whole-flow
# test and the demo. Source tests/support/ui/qyx_window.sh first (QYX_SOURCE_DIR set).

. "$QYX_SOURCE_DIR/scripts/lib/services.sh"

# Window heights of the pages (the skin's layouts).
QYX_PAGE_INITIAL=366
QYX_PAGE_CUSTOMIZE=502
QYX_PAGE_PROGRESS=396
QYX_PAGE_FINISHED=316

# qyx_wine BUILD ARGS...: a program in the tree's prefix.
qyx_wine() {
  local build=$1
  shift
  QYX_BUILD_DIR=$build bash "$QYX_SOURCE_DIR/cmake/wine-run.sh" "$@"
}

# qyx_prepare_prefix BUILD: creates the prefix when needed and makes it trust the root
# that signed the tree's current setups; says why when it cannot.
qyx_prepare_prefix() {
  qyx_wine "$1" --prepare || {
    echo "the Wine prefix of $1 is not ready (see the lines above)"
    return 1
  }
}

# qyx_forget_product BUILD [FOLDER...]: a fresh machine as far as the sample product goes:
# no registry records, no data folder (settings, downloads), and the given folders
# (paths inside drive C, for example "QyxFlow") gone. QYX_FORGET_BRAND names the brand
# whose data folder goes (the sample's by default).
qyx_forget_product() {
  local build=$1 prefix view folder
  prefix=$(qyx_prefix "$build")
  shift
  for view in /reg:32 /reg:64; do
    qyx_wine "$build" reg delete 'HKLM\Software\Pelmarch' /f "$view" >/dev/null 2>&1
  done
  qyx_wine "$build" reg delete 'HKCU\Software\Pelmarch' /f >/dev/null 2>&1
  # The data folder: settings file, downloaded setup (a run would resume or reuse it).
  rm -rf "$prefix/drive_c/users/Public/Documents/${QYX_FORGET_BRAND:-Brandname}"
  for folder in "$@"; do rm -rf "${prefix:?}/drive_c/$folder"; done
}

# qyx_click X Y: a click at window coordinates.
qyx_click() {
  qyx_geometry
  xdotool mousemove $((QYX_X + $1)) $((QYX_Y + $2)) click 1
}

# qyx_wait_height H SECONDS: waits for the page of that window height.
qyx_wait_height() {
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

# qyx_wait_initial SHOT: the Initial page painted (the Install button in its colour:
# QYX_BUTTON_RGB, the blue skin's unless set), shot to SHOT.
qyx_wait_initial() {
  qyx_wait_painted "$1" 240 225 "${QYX_BUTTON_RGB:-19,152,240}" 30
}

# qyx_wait_finished SECONDS SHOT: the Finished page painted (the Start button).
qyx_wait_finished() {
  qyx_wait_height $QYX_PAGE_FINISHED "$1" || return 1
  qyx_wait_painted "$2" 240 225 "${QYX_BUTTON_RGB:-19,152,240}" 20
}

# qyx_close_finished: Caption_Close on the Finished page, the question answered with OK;
# waits for the installer to end.
qyx_close_finished() {
  local box= end=$((SECONDS + 20))
  qyx_click 634 14
  while [ -z "$box" ] && [ $SECONDS -lt $end ]; do
    box=$(xdotool search --onlyvisible --name '^Information$' 2>/dev/null | head -n 1)
    sleep 0.1
  done
  [ -n "$box" ] || { echo "no close question"; return 1; }
  xdotool windowactivate --sync "$box" 2>/dev/null
  xdotool key Return
  end=$((SECONDS + 60))
  while kill -0 "$QYX_PID" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.1; done
  kill -0 "$QYX_PID" 2>/dev/null && { echo "installer still running after the close"; return 1; }
  return 0
}

# qyx_setup_log PREFIX NEWER: the log the sample setup wrote in this run (newer than the
# file NEWER, for example WORKDIR/services.started), printed; nothing when it did not run.
qyx_setup_log() {
  find "$1/drive_c/users" -name 'QYX-*.log' -newer "$2" -exec cat {} \; 2>/dev/null | tr -d '\r'
}

# qyx_report_field FILE KEY: the text of one element of a stored usage report.
qyx_report_field() {
  sed -n "s|.*<$2>\(.*\)</$2>.*|\1|p; s|.*<$2/>.*||p" "$1" | head -n 1
}
