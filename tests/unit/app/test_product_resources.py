#!/usr/bin/python3
"""The build steps that make a product's text table and skin archive from the shared ones
and the product folder (cmake/make_lang.py, cmake/make_zip.py)."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zipfile

CMAKE = pathlib.Path(__file__).resolve().parents[3] / "cmake"

SHARED = """<?xml version="1.0" encoding="UTF-8"?>
<Lang>
  <item name="Btn_Install">Install  </item>
  <item name="Lbl_ProgressTip">Installing, please wait(%d%s finished.)</item>
  <item name="tipmsg_close2">%s %s installed successfully. Are you sure to close the Checkup feature?</item>
</Lang>
"""


class MakeLangTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.dir)
        self.shared = self.dir / "lang.xml"
        self.shared.write_text(SHARED, encoding="utf-8")

    def run_lang(self, product_text=None):
        out = self.dir / "out.xml"
        args = [sys.executable, str(CMAKE / "make_lang.py"), str(self.shared), str(out)]
        if product_text is not None:
            product = self.dir / "texts.xml"
            product.write_text(product_text, encoding="utf-8")
            args.append(str(product))
        done = subprocess.run(args, capture_output=True, text=True)
        return done.returncode, done.stderr, out

    def test_without_product_texts_the_shared_table_is_copied(self):
        code, _, out = self.run_lang()
        self.assertEqual(code, 0)
        self.assertEqual(out.read_bytes(), self.shared.read_bytes())

    def test_product_texts_replace_add_and_keep_their_language_blocks(self):
        code, err, out = self.run_lang(
            '<Lang><item name="Lbl_ProgressTip">Almost there &amp; (%d%s)</item>'
            '<item name="New_Key">new</item>'
            '<Language name="Fran\u00e7ais"><item name="Btn_Install">Installer</item></Language>'
            "</Lang>")
        self.assertEqual(code, 0, err)
        root = ET.parse(out).getroot()
        self.assertEqual([(i.get("name"), i.text) for i in root.findall("item")],
                         [("Btn_Install", "Install  "),
                          ("Lbl_ProgressTip", "Almost there & (%d%s)"),
                          ("tipmsg_close2", "%s %s installed successfully. Are you sure to "
                                            "close the Checkup feature?"),
                          ("New_Key", "new")])
        block = root.find("Language")
        self.assertEqual(block.get("name"), "Fran\u00e7ais")
        self.assertEqual(block.find("item").text, "Installer")

    def test_faults_stop_the_build_naming_them(self):
        cases = (
            ("placeholder dropped", '<Lang><item name="Lbl_ProgressTip">%d done</item></Lang>',
             "Lbl_ProgressTip"),
            ("placeholders swapped",
             '<Lang><item name="tipmsg_close2">%d %s</item></Lang>', "tipmsg_close2"),
            ("in a block", '<Lang><Language name="Deutsch"><item name="Lbl_ProgressTip">'
                           "%s</item></Language></Lang>", "Lbl_ProgressTip"),
            ("unknown language", '<Lang><Language name="Francais"/></Lang>', "Francais"),
            ("other root", "<Texts/>", "root"),
            ("not XML", "<Lang>", "not XML"),
        )
        for what, text, named in cases:
            with self.subTest(what):
                code, err, _ = self.run_lang(text)
                self.assertEqual(code, 1)
                self.assertIn(named, err)


class MakeZipTest(unittest.TestCase):
    def test_later_folders_and_named_files_replace_earlier_entries(self):
        d = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, d)
        for folder, files in (("shared", {"skin.xml": "shared", "a.png": "shared a",
                                          "make_images.py": "x"}),
                              ("product", {"a.png": "product a", "b.png": "product b"})):
            (d / folder).mkdir()
            for name, data in files.items():
                (d / folder / name).write_text(data)
        (d / "banner.png").write_text("banner")
        out = d / "skin.zip"
        subprocess.run([sys.executable, str(CMAKE / "make_zip.py"), str(out), str(d / "shared"),
                        str(d / "product"), "acme.png=%s" % (d / "banner.png")], check=True)
        with zipfile.ZipFile(out) as z:
            self.assertEqual(z.namelist(), ["a.png", "acme.png", "b.png", "skin.xml"])
            self.assertEqual(z.read("a.png"), b"product a")
            self.assertEqual(z.read("acme.png"), b"banner")
        first = out.read_bytes()
        subprocess.run([sys.executable, str(CMAKE / "make_zip.py"), str(out), str(d / "shared"),
                        str(d / "product"), "acme.png=%s" % (d / "banner.png")], check=True)
        self.assertEqual(out.read_bytes(), first)  # the same bytes every time


if __name__ == "__main__":
    unittest.main()
