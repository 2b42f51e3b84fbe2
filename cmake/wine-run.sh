#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's private prefix.
# The prefix is created once (wineboot); the host's home and desktop are never touched.
set -u
build=${QYX_BUILD_DIR:-$(pwd)}
while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build=$(dirname "$build"); done
[ "$build" = / ] && build=$(pwd)
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEARCH=win64
# winemenubuilder would write .desktop files and menu entries into the host's home.
# QYX_WINE_DLLOVERRIDES adds a test's own load orders.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d${QYX_WINE_DLLOVERRIDES:+;$QYX_WINE_DLLOVERRIDES}"
export HOME="$build/winehome"
mkdir -p "$HOME"
exec 9>"$build/wineprefix.lock"
flock 9
if [ ! -f "$WINEPREFIX/.qyx-ready" ]; then
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
  for hook in "$build"/wineprefix-hooks/*.sh; do
    [ -f "$hook" ] && bash "$hook"
  done
  touch "$WINEPREFIX/.qyx-ready"
fi
flock -u 9
exec wine "$@"
