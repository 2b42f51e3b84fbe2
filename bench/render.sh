#!/usr/bin/env bash
# Frame-time benchmark of the skin at 100, 150 and 200 % (tools/render's qyx_render):
# the first frame (fonts made, images decoded and resampled) and the median of FRAMES
# frames after it, with the ratio of each scale's median to the 100 % one beside the
# ratio of their pixel counts. Drawing is scaled once per layout, so the two ratios
# should stay close (target: time ratio at most 1.3 x the pixel ratio).
#
#   bench/render.sh                   # needs build/native (or BUILD=...) with qyx_render
#   FRAMES=500 bench/render.sh
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build/native}
BUILD=$(cd "$BUILD" && pwd) || { echo "no build tree: $BUILD" >&2; exit 2; }
RENDER=${RENDER:-$BUILD/tools/render/qyx_render}
FRAMES=${FRAMES:-300}
[ -x "$RENDER" ] || { echo "missing: $RENDER (cmake --build $BUILD --target qyx_render)" >&2; exit 2; }

"$RENDER" "$FRAMES" | awk '
  { for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
    split(v["size"], wh, "x"); px = wh[1] * wh[2]
    if (NR == 1) { base = v["median_ms"]; basepx = px }
    printf "%3d dpi  %-9s  first %6.2f ms  median %6.3f ms  time x%.2f  pixels x%.2f\n",
           v["dpi"], v["size"], v["first_ms"], v["median_ms"], v["median_ms"] / base, px / basepx }'
