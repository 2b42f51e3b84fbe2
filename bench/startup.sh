#!/usr/bin/env bash
# Start-up benchmark: how long the installer takes from its start to its first frame on
# the screen under a warm Wine, timed by hyperfine beside an empty Win32 window of the
# same size (bench/startup/empty_window.c). Both are started by
# bench/startup/first_frame, which waits for the window to be viewable and for one of
# its pixels to have its painted colour, then ends the program. Prints hyperfine's
# tables, the medians of all runs and the ratio installer / empty window.
#
#   bench/startup.sh                 # needs build/win32 (or BUILD=...) with QyxSetup.exe
#   ROUNDS=16 RUNS=4 bench/startup.sh  # ROUNDS rounds of RUNS runs of each program
#
# The programs run in a Wine prefix of the bench's own (<build>/wineprefix-bench, made
# on the first run), with the tree's load orders; its wineserver is kept alive for the
# whole run (warm) and ended at the end. Without DISPLAY a private Xvfb is started.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build/win32}
BUILD=$(cd "$BUILD" && pwd) || { echo "no build tree: $BUILD" >&2; exit 2; }
RUNS=${RUNS:-4}
ROUNDS=${ROUNDS:-8}
WARMUP=${WARMUP:-1}
EXE=${EXE:-$BUILD/bin/QyxSetup.exe}
# A pixel of the installer's first frame and its colour: the Install button's face.
PIXEL=${PIXEL:-240 225 1398f0}
[ -f "$EXE" ] || { echo "missing: $EXE (cmake --build --preset win32)" >&2; exit 2; }
for tool in hyperfine cc i686-w64-mingw32-gcc wine python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup)" >&2; exit 2; }
done

cache() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt"; }
title="$(cache QYX_RC_BRAND) $(cache QYX_RC_PRODUCT)"
work=$BUILD/bench-startup
mkdir -p "$work"
cc -O2 -Wall -Wextra -Werror -o "$work/first_frame" "$ROOT/bench/startup/first_frame.c" -lX11
i686-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -municode -mwindows \
  -o "$work/empty_window.exe" "$ROOT/bench/startup/empty_window.c"

if [ -z "${DISPLAY:-}" ]; then
  n=80
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=:$n
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
fi

# The prefix as the tests make theirs (hooks, checks), then Wine's settings of the
# runner without the runner itself, so that only the programs are timed.
export QYX_WINEPREFIX=$BUILD/wineprefix-bench
QYX_BUILD_DIR=$BUILD bash "$ROOT/cmake/wine-run.sh" --prepare >/dev/null 2>&1 || true
export WINEPREFIX=$QYX_WINEPREFIX WINEDEBUG=-all WINEARCH=win64 HOME=$BUILD/winehome
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
wineserver -p 2>/dev/null || true  # 2: one runs already (a persistent one from an earlier run)
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -z "${xvfb:-}" ] || kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

# Many short rounds of hyperfine, each timing both programs, so that a machine whose
# speed drifts moves both figures of a round alike; the ratio is the median of the
# rounds' ratios.
rm -f "$work"/startup-*.json
for round in $(seq "$ROUNDS"); do
  echo "--- round $round of $ROUNDS"
  hyperfine -N --warmup "$WARMUP" --runs "$RUNS" --prepare 'sleep 0.2' \
    --export-json "$work/startup-$round.json" \
    -n "empty window" "$work/first_frame 'Empty Window' 300 200 ffffff 30 wine $work/empty_window.exe" \
    -n "installer" "$work/first_frame '$title' $PIXEL 30 wine $EXE"
done

python3 - "$work"/startup-*.json <<'PY'
import json, statistics, sys
times = {"empty window": [], "installer": []}
ratios = []
for path in sys.argv[1:]:
    r = {x["command"]: x for x in json.load(open(path))["results"]}
    for name in times:
        times[name] += r[name]["times"]
    ratios.append(r["installer"]["median"] / r["empty window"]["median"])
print()
for name, t in times.items():
    print("%-12s median %.3f s  min %.3f  max %.3f  (%d runs)" % (
        name, statistics.median(t), min(t), max(t), len(t)))
print("first frame: installer / empty window = %.2f (rounds: %s)" % (
    statistics.median(ratios), " ".join("%.2f" % x for x in ratios)))
PY
