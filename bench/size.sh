#!/usr/bin/env bash
# Size of the installer image: the file, each section of it, the embedded resources by
# type, and what pulls in the most code (the largest archive members and objects of the
# link map the build writes beside the image).
#   BUILD=build/win32 bash bench/size.sh [IMAGE]
# The image is the tree's installer under the product's file name (QYX_PRODUCT_FILE_NAME);
# BUILD=build/products/acme measures a product tree. A win32 tree that has no installer
# yet (a fresh clone) is configured and built first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-build/win32}
case $build in /*) ;; *) build=$root/$build ;; esac
installer_of() {  # tree
  local name
  name=$(sed -n 's/^QYX_PRODUCT_FILE_NAME:[A-Z]*=//p' "$1/CMakeCache.txt" 2>/dev/null)
  echo "$1/bin/${name:-QyxSetup}.exe"
}
image=${1:-$(installer_of "$build")}
if [ ! -f "$image" ] && [ $# -eq 0 ]; then
  echo "size: no installer in $build yet: building it" >&2
  if [ ! -f "$build/CMakeCache.txt" ]; then
    bash "$root/scripts/setup" >/dev/null
    (cd "$root" && cmake --preset win32 -B "$build") >/dev/null
  fi
  cmake --build "$build" --target QyxSetup -j "$(nproc)" >/dev/null
  image=$(installer_of "$build")
fi
[ -f "$image" ] || { echo "size: no image at $image" >&2; exit 1; }
map=${image%.exe}.map

/usr/bin/python3 - "$image" "$map" <<'EOF'
import collections, os, re, struct, sys

image, map_path = sys.argv[1], sys.argv[2]
data = open(image, "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
sections = struct.unpack_from("<H", data, pe + 6)[0]
optional = struct.unpack_from("<H", data, pe + 20)[0]
table = pe + 24 + optional
print("%-30s %10d bytes (%.2f MB)" % (os.path.basename(image), len(data), len(data) / 1e6))
print("%-12s %10s %10s" % ("section", "in file", "in memory"))
rows = []
for i in range(sections):
    name, vsize, vaddr, rawsize, rawptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
    name = name.rstrip(b"\0").decode("ascii", "replace")
    rows.append((name, vaddr, rawsize, rawptr))
    print("%-12s %10d %10d" % (name, rawsize, vsize))
tail = len(data) - max(p + s for _, _, s, p in rows)
if tail:
    print("%-12s %10d" % ("(appended)", tail))  # a signature, for example

# Resources: the first two levels of the resource tree give type and entries.
TYPES = {3: "ICON", 14: "GROUP_ICON", 16: "VERSION", 24: "MANIFEST", 10: "RCDATA"}
rsrc = next((r for r in rows if r[0] == ".rsrc"), None)
if rsrc:
    _, base_rva, _, base = rsrc
    def entries(off):
        named, ids = struct.unpack_from("<HH", data, base + off + 12)
        for k in range(named + ids):
            yield struct.unpack_from("<II", data, base + off + 16 + 8 * k)
    def name_of(key):
        if key & 0x80000000:
            at = base + (key & 0x7FFFFFFF)
            n = struct.unpack_from("<H", data, at)[0]
            return data[at + 2:at + 2 + 2 * n].decode("utf-16-le")
        return TYPES.get(key, str(key))
    def leaf_sizes(off):
        total = 0
        for _, child in entries(off):
            if child & 0x80000000:
                total += leaf_sizes(child & 0x7FFFFFFF)
            else:
                total += struct.unpack_from("<I", data, base + child + 4)[0]
        return total
    print("resources by type:")
    for key, child in entries(0):
        for rid, sub in entries(child & 0x7FFFFFFF):
            size = leaf_sizes(sub & 0x7FFFFFFF) if sub & 0x80000000 else 0
            print("  %-12s %-6s %10d" % (name_of(key), name_of(rid) if rid & 0x80000000 else rid,
                                        size))

if not os.path.exists(map_path):
    print("(no link map at %s: code by origin not shown)" % map_path)
    sys.exit(0)
by_lib, by_obj = collections.Counter(), collections.Counter()
pending = None
kept = False  # the input sections after the discarded ones
for line in open(map_path, errors="replace"):
    if line.startswith("Linker script and memory map"):
        kept = True
    if not kept:
        continue
    m = re.match(r"^ (\.[\w.$]+)\s*$", line)
    if m:
        pending = m.group(1)
        continue
    m = re.match(r"^ (\.[\w.$]+)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+\.(?:a|o|obj)\S*)", line)
    if not m:
        pending = None
        continue
    section = m.group(1) or pending
    pending = None
    if not section or not re.match(r"\.(text|rdata|data|eh_frame|pdata|xdata)", section):
        continue
    origin = m.group(3)
    lib = os.path.basename(re.sub(r"\(.*\)$", "", origin))
    member = re.search(r"\((.*)\)$", origin)
    size = int(m.group(2), 16)
    by_lib[lib] += size
    by_obj[lib + ":" + (member.group(1) if member else "")] += size
print("code and data by library (kept after section garbage collection):")
for lib, size in by_lib.most_common(12):
    print("  %-40s %10d" % (lib, size))
print("largest objects:")
for obj, size in by_obj.most_common(15):
    print("  %-56s %10d" % (obj[-56:], size))
EOF
