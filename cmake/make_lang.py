#!/usr/bin/python3
"""Writes a product build's text table: the shared table with the product's texts laid
over it. The product's file has the same form (root `Lang`, `<item name="key">text</item>`)
and may hold `<Language name="...">` blocks of items that count only for that display
language. A product item replaces the shared item of its key in place; new keys follow
the shared ones; the blocks come last. Without a product file the shared table is copied
as it is.

A text that replaces a shared one must carry the same printf placeholders in the same
order (the window fills them with fixed arguments), and a block must name one of the
eleven display languages; either fault stops the build with a message.
  make_lang.py SHARED OUT [PRODUCT]"""
import os
import re
import sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

LANGUAGES = ["English", "Deutsch", "Fran\u00e7ais", "Italiano", "Portugu\u00eas",
             "Espa\u00f1ol", "Dutch", "P\u0443\u0441\u0441\u043a\u0438\u0439",
             "\u65e5\u672c\u8a9e", "\u4e2d\u6587\u7e41\u9ad4", "\u4e2d\u6587\u7b80\u4f53"]
PLACEHOLDER = re.compile(r"%[-+ #0]*\d*(?:\.\d+)?(?:I64|ll|l|h)?[sdiuxXc%]")


def items(element):
    out = []
    for item in element.findall("item"):
        out.append((item.get("name", ""), item.text or ""))
    return out


def main(argv):
    shared_path, out_path = argv[1], argv[2]
    product_path = argv[3] if len(argv) > 3 else ""
    shared_bytes = open(shared_path, "rb").read()
    if not product_path:
        write(out_path, shared_bytes)
        return 0
    shared = items(ET.fromstring(shared_bytes))
    defaults = dict(shared)
    try:
        product = ET.parse(product_path).getroot()
    except ET.ParseError as e:
        return fail(product_path, "not XML: %s" % e)
    if product.tag != "Lang":
        return fail(product_path, "the root must be Lang, not %s" % product.tag)
    errors = []

    def check(name, text, where):
        if name in defaults:
            want = PLACEHOLDER.findall(defaults[name])
            got = PLACEHOLDER.findall(text)
            if want != got:
                errors.append("%s: %s must carry the placeholders %s in that order, not %s"
                              % (where, name, " ".join(want) or "(none)",
                                 " ".join(got) or "(none)"))

    own = items(product)
    for name, text in own:
        check(name, text, "item")
    blocks = []
    for block in product.findall("Language"):
        lang = block.get("name", "")
        if lang not in LANGUAGES:
            errors.append("Language %s is none of %s" % (quoteattr(lang), ", ".join(LANGUAGES)))
        block_items = items(block)
        for name, text in block_items:
            check(name, text, "Language " + lang)
        blocks.append((lang, block_items))
    if errors:
        return fail(product_path, "\n  ".join(errors))

    overrides = dict(own)
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<Lang>"]
    seen = set()
    for name, text in shared:
        lines.append(item_line(name, overrides.get(name, text), "  "))
        seen.add(name)
    for name, text in own:
        if name not in seen:
            lines.append(item_line(name, text, "  "))
            seen.add(name)
    for lang, block_items in blocks:
        lines.append("  <Language name=%s>" % quoteattr(lang))
        lines.extend(item_line(name, text, "    ") for name, text in block_items)
        lines.append("  </Language>")
    lines.append("</Lang>")
    write(out_path, ("\n".join(lines) + "\n").encode("utf-8"))
    return 0


def item_line(name, text, indent):
    return "%s<item name=%s>%s</item>" % (indent, quoteattr(name), escape(text))


def write(path, data):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def fail(path, message):
    sys.stderr.write("%s: %s\n" % (path, message))
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
