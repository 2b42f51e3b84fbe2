#!/usr/bin/python3
"""Packs a folder's files (not recursing into hidden or script files) into a ZIP archive
whose root holds them, deflated, with fixed timestamps so builds are reproducible."""
import os
import sys
import zipfile

src, out = sys.argv[1], sys.argv[2]
skip_ext = {".py", ".txt", ".md"}
names = []
for root, dirs, files in os.walk(src):
    dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d != "__pycache__")
    for f in sorted(files):
        if f.startswith(".") or os.path.splitext(f)[1] in skip_ext:
            continue
        full = os.path.join(root, f)
        names.append((os.path.relpath(full, src).replace(os.sep, "/"), full))
tmp = out + ".tmp"
with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
    for arc, full in names:
        info = zipfile.ZipInfo(arc, date_time=(2020, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(full, "rb") as fh:
            z.writestr(info, fh.read())
os.replace(tmp, out)
