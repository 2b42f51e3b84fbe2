#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's private prefix.
# The prefix is created once (wineboot, then the hooks in <build>/wineprefix-hooks); the
# checks in <build>/wineprefix-checks run before every program (each cheap when nothing
# changed, for example the trust in the tree's current test root). The host's home and
# desktop are never touched.
#   wine-run.sh PROGRAM [ARGS...]   a failed check is reported and the program still runs
#   wine-run.sh --prepare           the prefix and the checks only; a failed check fails
# QYX_WINVER=win7|win81|win10|win11 runs the program in a prefix of that Windows version,
# <build>/wineprefix-<version>: a clone of the tree's prefix (cmake/wine-prefix.sh), made
# on first use.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-prefix.sh"
build=${QYX_BUILD_DIR:-$(pwd)}
while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build=$(dirname "$build"); done
[ "$build" = / ] && build=$(pwd)
# QYX_WINEPREFIX: a test's own prefix (registry settings the tree's prefix must not see).
export WINEPREFIX="${QYX_WINEPREFIX:-$build/wineprefix${QYX_WINVER:+-$QYX_WINVER}}"
export WINEDEBUG=-all
export WINEARCH=win64
# winemenubuilder would write .desktop files and menu entries into the host's home.
# QYX_WINE_DLLOVERRIDES adds a test's own load orders.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d${QYX_WINE_DLLOVERRIDES:+;$QYX_WINE_DLLOVERRIDES}"
export HOME="$build/winehome"
mkdir -p "$HOME"
exec 9>"$WINEPREFIX.lock"
flock 9
if [ -z "${QYX_WINEPREFIX:-}" ] && [ -n "${QYX_WINVER:-}" ] && [ ! -f "$WINEPREFIX/.qyx-ready" ]; then
  # The tree's prefix first (its own lock), then the clone with the version set.
  QYX_WINVER= QYX_BUILD_DIR=$build bash "$0" --prepare 9>&- || true
  if ! qyx_clone_prefix "$build/wineprefix" "$WINEPREFIX" 9>&- ||
     ! rm -f "$WINEPREFIX/.qyx-ready" || ! qyx_set_winver "$WINEPREFIX" "$QYX_WINVER" 9>&-; then
    echo "wine-run: no $QYX_WINVER prefix at $WINEPREFIX" >&2
    rm -rf "$WINEPREFIX"
    exit 1
  fi
  touch "$WINEPREFIX/.qyx-ready"
elif [ ! -f "$WINEPREFIX/.qyx-ready" ]; then
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
  for hook in "$build"/wineprefix-hooks/*.sh; do
    [ -f "$hook" ] && bash "$hook"
  done
  touch "$WINEPREFIX/.qyx-ready"
fi
checks=0
for check in "$build"/wineprefix-checks/*.sh; do
  [ -f "$check" ] || continue
  bash "$check" 9>&- || checks=1
done
flock -u 9
exec 9>&-
if [ "${1:-}" = --prepare ]; then
  exit $checks
fi
exec wine "$@"
