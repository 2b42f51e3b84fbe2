#!/usr/bin/python3
"""Packs a skin archive: the files of one or more folders (not recursing into hidden
folders, not taking script or note files), later folders replacing earlier ones file by
file, plus single files under a name of their own (NAME=FILE, e.g. a product's banner
under its brand's image name). Entries are deflated with fixed timestamps and sorted,
so builds are reproducible.
  make_zip.py OUT FOLDER|NAME=FILE..."""
import os
import sys
import zipfile

out = sys.argv[1]
skip_ext = {".py", ".txt", ".md"}
entries = {}
for arg in sys.argv[2:]:
    if "=" in arg and not os.path.isdir(arg):
        name, path = arg.split("=", 1)
        if not os.path.isfile(path):
            sys.exit("make_zip: no file %s for %s" % (path, name))
        entries[name] = path
        continue
    if not os.path.isdir(arg):
        sys.exit("make_zip: no folder %s" % arg)
    for root, dirs, files in os.walk(arg):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d != "__pycache__")
        for f in sorted(files):
            if f.startswith(".") or os.path.splitext(f)[1] in skip_ext:
                continue
            full = os.path.join(root, f)
            entries[os.path.relpath(full, arg).replace(os.sep, "/")] = full
tmp = out + ".tmp"
with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
    for arc in sorted(entries):
        info = zipfile.ZipInfo(arc, date_time=(2020, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(entries[arc], "rb") as fh:
            z.writestr(info, fh.read())
os.replace(tmp, out)
