#!/usr/bin/python3
"""The local maker services as the installer meets them: the service runs as its own
process on a free loopback port; the runtime record it answers describes the file it
hands out; the engine's fetch tool downloads that file in eight ranges and its MD5
matches; a posted usage report lands in the reports folder byte for byte; byte ranges,
refused paths and bad posts get the right answers; and a stop ends the process even
while connections hang.

  test_maker_services.py --fetch QYX_FETCH --work DIR [unittest options]
"""

import argparse
import hashlib
import http.client
import os
import pathlib
import re
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest
import xml.etree.ElementTree as ET

ROOT = pathlib.Path(__file__).resolve().parents[3]
SERVICE = ROOT / "tools/maker-services/maker_services.py"
DOC = ROOT / "docs/services.md"
ARGS = None
SETUP_SIZE = 3 * 1024 * 1024 + 12345  # not a multiple of the segment count


def poll(condition, seconds):
    """Polls `condition` until it holds or the deadline passes."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    return condition()


class Service:
    """One service process with its own folders under `work`; its stdout is collected
    by a reader thread so the log can be checked."""

    def __init__(self, work, setup_bytes, extra=None, args=(), setup_name="SampleToolSetup.exe"):
        self.work = pathlib.Path(work)
        shutil.rmtree(self.work, ignore_errors=True)
        self.downloads = self.work / "downloads"
        self.reports = self.work / "reports"
        self.downloads.mkdir(parents=True)
        self.setup = self.downloads / setup_name
        self.setup.write_bytes(setup_bytes)
        for name, data in (extra or {}).items():
            (self.work / name).parent.mkdir(parents=True, exist_ok=True)
            (self.work / name).write_bytes(data)
        self.proc = subprocess.Popen(
            [sys.executable, str(SERVICE), "--port", "0", "--downloads", str(self.downloads),
             "--reports", str(self.reports)] + list(args),
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.lines = []
        self.lock = threading.Lock()
        first = self._first_line(15)
        m = re.search(r"listening on http://127\.0\.0\.1:(\d+) ", first or "")
        if not m:
            self.proc.kill()
            self.proc.wait(10)
            raise RuntimeError("service did not start: %r" % first)
        self.port = int(m.group(1))
        self.reader = threading.Thread(target=self._read)
        self.reader.start()

    def _first_line(self, seconds):
        sel = selectors.DefaultSelector()
        sel.register(self.proc.stdout, selectors.EVENT_READ)
        ready = sel.select(seconds)
        sel.close()
        return self.proc.stdout.readline() if ready else None

    def _read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def log(self):
        with self.lock:
            return list(self.lines)

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def request(self, method, path, headers=None, body=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            resp = conn.getresponse()
            return resp.status, dict(resp.getheaders()), resp.read()
        finally:
            conn.close()

    def stop(self, seconds=15):
        """SIGTERM; returns the exit code, or None when the process outlived the limit."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            code = self.proc.wait(seconds)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(10)
            code = None
        self.reader.join(10)
        self.proc.stdout.close()
        return code


class MakerServicesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = os.urandom(SETUP_SIZE)
        cls.md5 = hashlib.md5(cls.data).hexdigest().upper()
        cls.svc = Service(pathlib.Path(ARGS.work) / "main", cls.data,
                          extra={"downloads/readme.txt": b"plain file\n",
                                 "secret.txt": b"outside the downloads folder\n"})

    @classmethod
    def tearDownClass(cls):
        code = cls.svc.stop()
        assert code == 0, "service exit code %r" % code

    def runtime(self, path):
        status, headers, body = self.svc.request("GET", path)
        self.assertEqual(status, 200, path)
        self.assertIn("xml", headers["Content-Type"])
        root = ET.fromstring(body)
        self.assertEqual(root.tag, "kmzt")
        record = root.find("downloader/runtime")
        self.assertIsNotNone(record, body)
        return record

    def test_runtime_record_describes_the_served_setup(self):
        setup_url = self.svc.url("/download/SampleToolSetup.exe")
        for path in ("/rest/v2/downloader/runtime/?client_sign=0A1B2C&product_id=1234",
                     "/download/xml/a1_web.xml"):
            with self.subTest(path=path):
                rt = self.runtime(path)
                self.assertEqual(rt.findtext("md5"), self.md5)
                self.assertEqual(rt.findtext("filesize"), str(SETUP_SIZE))
                for key in ("download_url", "download_url_with_framework",
                            "download_url_net", "download_url_net_with_framework"):
                    self.assertEqual(rt.findtext(key), setup_url, key)
                self.assertTrue(rt.findtext("name"))
                self.assertRegex(rt.findtext("version"), r"^\d+\.\d+\.\d+")
                self.assertEqual(rt.findtext("languages"), "English,Deutsch")
                # The pages it names are served.
                for key in ("banner_url", "oiap_url", "install_url"):
                    page = rt.findtext(key)
                    self.assertTrue(page.startswith(self.svc.url("/")), page)
                    status, headers, body = self.svc.request("GET", page[len(self.svc.url("")):])
                    self.assertEqual(status, 200, page)
                    self.assertIn("text/html", headers["Content-Type"])
                    self.assertIn(b"<html", body)
                # The banner is a page with an image that is served as well.
                status, headers, body = self.svc.request("GET", "/banner.html")
                image = re.search(rb'<img src="([^"]+)"', body)
                self.assertTrue(image, body)
                status, headers, png = self.svc.request("GET", image.group(1).decode())
                self.assertEqual(status, 200)
                self.assertEqual(headers["Content-Type"], "image/png")
                self.assertTrue(png.startswith(b"\x89PNG"))
                # The licence page holds the whole agreement.
                status, headers, body = self.svc.request("GET", "/license.html")
                self.assertIn(b"No warranty", body)

    def test_runtime_record_follows_a_changed_setup(self):
        alt = Service(self.svc.work.parent / "changed", b"first contents")
        try:
            rt = self.runtime_of(alt)
            self.assertEqual(rt.findtext("md5"), hashlib.md5(b"first contents").hexdigest().upper())
            alt.setup.write_bytes(b"second, longer contents")
            rt = self.runtime_of(alt)
            self.assertEqual(rt.findtext("md5"),
                             hashlib.md5(b"second, longer contents").hexdigest().upper())
            self.assertEqual(rt.findtext("filesize"), str(len(b"second, longer contents")))
        finally:
            self.assertEqual(alt.stop(), 0)

    @staticmethod
    def runtime_of(svc):
        status, _, body = svc.request("GET", "/rest/v2/downloader/runtime/?client_sign=x&product_id=1234")
        assert status == 200
        return ET.fromstring(body).find("downloader/runtime")

    def test_unknown_addresses_are_not_found(self):
        for path in ("/rest/v2/downloader/runtime/?client_sign=x&product_id=99",
                     "/rest/v2/downloader/runtime/?client_sign=x",
                     "/download/missing.exe",
                     "/download/",
                     "/download/..%2Fsecret.txt",
                     "/download/%2E%2E%2Fsecret.txt",
                     "/download/../secret.txt",
                     "/download/..%5Csecret.txt",
                     "/download/sub/../../secret.txt",
                     "/nothing.html"):
            with self.subTest(path=path):
                status, _, body = self.svc.request("GET", path)
                self.assertEqual(status, 404)
                self.assertNotIn(b"outside", body)
        status, _, body = self.svc.request("GET", "/download/readme.txt")
        self.assertEqual((status, body), (200, b"plain file\n"))

    def test_byte_ranges(self):
        n = SETUP_SIZE
        # (Range header, status, first byte, last byte); None: no header.
        cases = [
            (None, 200, 0, n - 1),
            ("bytes=0-1", 206, 0, 1),
            ("bytes=0-", 206, 0, n - 1),
            ("bytes=100-199", 206, 100, 199),
            ("bytes=%d-" % (n - 7), 206, n - 7, n - 1),
            ("bytes=%d-%d" % (n - 10, n + 500), 206, n - 10, n - 1),  # clamped to the end
            ("bytes=-10", 206, n - 10, n - 1),
            ("bytes=-%d" % (n + 1), 206, 0, n - 1),
            ("bytes=%d-%d" % (n - 1, n - 1), 206, n - 1, n - 1),
            ("bytes=%d-" % n, 416, None, None),
            ("bytes=%d-%d" % (n + 5, n + 9), 416, None, None),
            ("bytes=-0", 416, None, None),
            ("bytes=9-3", 200, 0, n - 1),  # invalid: ignored
            ("items=0-9", 200, 0, n - 1),
            ("bytes=0-9,20-29", 200, 0, n - 1),  # several: answered whole
        ]
        for rng, status, first, last in cases:
            for method in ("GET", "HEAD"):
                with self.subTest(range=rng, method=method):
                    headers = {"Range": rng} if rng else {}
                    got, h, body = self.svc.request(method, "/download/SampleToolSetup.exe",
                                                    headers)
                    self.assertEqual(got, status)
                    self.assertEqual(h.get("Accept-Ranges"), "bytes")
                    if status == 416:
                        self.assertEqual(h["Content-Range"], "bytes */%d" % n)
                        continue
                    self.assertEqual(int(h["Content-Length"]), last - first + 1)
                    if status == 206:
                        self.assertEqual(h["Content-Range"], "bytes %d-%d/%d" % (first, last, n))
                    else:
                        self.assertNotIn("Content-Range", h)
                    self.assertEqual(body, b"" if method == "HEAD" else self.data[first:last + 1])

    def test_eight_segment_download_through_the_engine(self):
        folder = self.svc.work / "fetched"
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir()
        before = len(self.svc.log())
        run = subprocess.run([ARGS.fetch, "--segments", "8", "--md5", self.md5.lower(),
                              self.svc.url("/download/SampleToolSetup.exe"), str(folder)],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("segments=8", run.stdout)
        got = folder / "SampleToolSetup.exe"
        self.assertEqual(hashlib.md5(got.read_bytes()).hexdigest().upper(), self.md5)
        self.assertEqual([p.name for p in folder.iterdir()], ["SampleToolSetup.exe"])
        # The log has one line per request, also for a range the engine cut off when it
        # rebalanced: the segments' requested ranges, the probe aside, tile the file.
        def spans():
            found = set()
            for line in self.svc.log()[before:]:
                m = re.search(r'"GET /download/SampleToolSetup\.exe HTTP/1\.1" 206 \d+ '
                              r'bytes (\d+)-(\d+)/%d( \(cut off\))?$' % SETUP_SIZE, line)
                # The probe asks from 0 to the end (or for the first two bytes).
                if m and not (m.group(1) == "0" and int(m.group(2)) in (1, SETUP_SIZE - 1)):
                    found.add((int(m.group(1)), int(m.group(2))))
            return found

        def gap(found):
            end = 0
            for first, last in sorted(found):
                if first > end:
                    break
                end = max(end, last + 1)
            return None if end == SETUP_SIZE else end

        poll(lambda: gap(spans()) is None, 5)
        self.assertGreaterEqual(len(spans()), 8, spans())
        self.assertIsNone(gap(spans()), "first byte no request covers")

    def test_reports_are_stored(self):
        body = ('<?xml version="1.0" encoding="UTF-8"?>\n<qyx_tracker client_sign="0A1B" '
                'product_id="1234">\r\n<qyxver>130</qyxver>\r\n<installpath>C:\\Program '
                'Files\\Brandname\\Sample Tool\\ – äöü</installpath>\r\n</qyx_tracker>\r\n'
                ).encode("utf-8")
        status, _, _ = self.svc.request("POST", "/rest/v2/downloader/track?client_sign=0A1B",
                                        {"Content-Type": "text/xml"}, body)
        self.assertEqual(status, 200)
        stored = poll(lambda: [p for p in self.svc.reports.glob("*.xml")
                               if p.read_bytes() == body], 5)
        self.assertEqual(len(stored), 1)

    def raw(self, request):
        """Sends request bytes as they are, half-closes, returns the status line."""
        with socket.create_connection(("127.0.0.1", self.svc.port), timeout=10) as s:
            s.sendall(request)
            s.shutdown(socket.SHUT_WR)
            answer = b""
            while b"\r\n" not in answer:
                block = s.recv(4096)
                if not block:
                    break
                answer += block
        return answer.split(b"\r\n", 1)[0].decode("latin-1")

    def test_bad_reports_are_refused(self):
        def count():
            return len(list(self.svc.reports.glob("*"))) if self.svc.reports.exists() else 0
        before = count()
        track = "/rest/v2/downloader/track"
        # (target, extra header lines, body, status)
        for target, head, body, status in [
            (track, "Content-Length: 3\r\n", "<a>", 400),
            (track + "?client_sign=", "Content-Length: 3\r\n", "<a>", 400),
            (track + "?client_sign=x", "", "<a>", 411),
            (track + "?client_sign=x", "Content-Length: 0\r\n", "", 400),
            (track + "?client_sign=x", "Content-Length: -3\r\n", "<a>", 411),
            (track + "?client_sign=x", "Content-Length: %d\r\n" % (2 << 20), "", 413),
            (track + "?client_sign=x", "Content-Length: 100\r\n", "<qyx_tracker>", 400),
            ("/rest/v2/other?client_sign=x", "Content-Length: 3\r\n", "<a>", 404),
        ]:
            with self.subTest(target=target, head=head, body=body):
                line = self.raw(("POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\n%s\r\n%s"
                                 % (target, head, body)).encode())
                self.assertTrue(line.startswith("HTTP/1.1 %d " % status), line)
        self.assertEqual(count(), before)


    def test_every_answer_closes_its_connection(self):
        # The installer reads until the peer closes: no answer may keep the line open.
        for request in (b"GET /rest/v2/downloader/runtime/?client_sign=x&product_id=1234 "
                        b"HTTP/1.1\r\nHost: x\r\n\r\n",
                        b"GET /download/SampleToolSetup.exe HTTP/1.1\r\nHost: x\r\n"
                        b"Range: bytes=0-9\r\n\r\n",
                        b"GET /missing HTTP/1.1\r\nHost: x\r\n\r\n"):
            with self.subTest(request=request.split(b"\r\n")[0]):
                with socket.create_connection(("127.0.0.1", self.svc.port), timeout=10) as s:
                    s.sendall(request)  # and no half-close: the server must end it
                    answer = b""
                    while True:
                        block = s.recv(65536)
                        if not block:
                            break
                        answer += block
                head = answer.split(b"\r\n\r\n", 1)[0].decode("latin-1")
                self.assertIn("\r\nConnection: close", head)
                self.assertNotIn("chunked", head.lower())


class DocumentTest(unittest.TestCase):
    """docs/services.md is the contract; the service is its reference implementation."""

    def test_record_elements_are_the_documented_ones(self):
        doc = DOC.read_text(encoding="utf-8")
        example = re.search(r"```xml\n(<\?xml.*?<kmzt>.*?</kmzt>)\n```", doc, re.S).group(1)
        documented = [e.tag for e in ET.fromstring(example.encode()).find("downloader/runtime")]
        answer = doc[doc.index("### Answer"):doc.index("## Downloads")]
        table = {name for cell in re.findall(r"^\| (`[^|]*) \|", answer, re.M)
                 for name in re.findall(r"`(\w+)`", cell)}
        svc = Service(pathlib.Path(ARGS.work) / "doc", b"setup bytes")
        try:
            rt = MakerServicesTest.runtime_of(svc)
        finally:
            self.assertEqual(svc.stop(), 0)
        served = [e.tag for e in rt]
        self.assertEqual(served, documented)
        self.assertLessEqual(set(served), table | {"framework_version"})
        self.assertIn("download_url_x64", table)

    def test_report_elements_are_documented_in_order(self):
        # The body table lists every child of qyx_tracker in its order, as the installer
        # writes them; the service stores whatever it gets, so the table is checked here
        # against the report of the whole-flow test's shape.
        doc = DOC.read_text(encoding="utf-8")
        body = doc[doc.index("### Body"):doc.index("**`downstate`**")]
        rows = re.findall(r"^\| (\d+)(?:–(\d+))? \| (.*?) \|", body, re.M)
        names = []
        for first, last, cell in rows:
            keys = re.findall(r"`(\w+)`", cell)
            self.assertEqual(len(keys), int(last or first) - int(first) + 1, cell)
            names += keys
        self.assertEqual(len(names), 51)
        self.assertEqual(names[:2], ["qyxver", "prodcutver"])
        self.assertEqual(names[-1], "channelflag")
        self.assertEqual(len(set(names)), 51)


class OtherProductTest(unittest.TestCase):
    def test_product_name_id_and_file_are_settings(self):
        svc = Service(pathlib.Path(ARGS.work) / "other", b"other setup",
                      args=["--product-id", "4711", "--name", "Acme <Tool>", "--version",
                            "2.1.0.0", "--setup-name", "AcmeToolSetup.exe"],
                      setup_name="AcmeToolSetup.exe")
        try:
            status, _, body = svc.request("GET", "/rest/v2/downloader/runtime/?client_sign=x&product_id=4711")
            self.assertEqual(status, 200)
            rt = ET.fromstring(body).find("downloader/runtime")
            self.assertEqual(rt.findtext("name"), "Acme <Tool>")
            self.assertEqual(rt.findtext("version"), "2.1.0.0")
            self.assertEqual(rt.findtext("download_url"), svc.url("/download/AcmeToolSetup.exe"))
            self.assertEqual(rt.findtext("md5"), hashlib.md5(b"other setup").hexdigest().upper())
            status, _, body = svc.request("GET", "/download/AcmeToolSetup.exe")
            self.assertEqual((status, body), (200, b"other setup"))
            status, _, body = svc.request("GET", "/license.html")
            self.assertIn(b"Acme &lt;Tool&gt;", body)
            for path in ("/rest/v2/downloader/runtime/?client_sign=x&product_id=1234",
                         "/download/SampleToolSetup.exe"):
                self.assertEqual(svc.request("GET", path)[0], 404, path)
        finally:
            self.assertEqual(svc.stop(), 0)

    def test_product_folder_gives_licence_page_and_banner(self):
        # A folder with both files, and one with only a banner: the licence page is then
        # the services' own.
        cases = (("both", b"<html><p>Acme terms</p></html>", b"Acme terms"),
                 ("banner_only", None, b"No warranty"))
        for name, licence, expected in cases:
            with self.subTest(name):
                folder = pathlib.Path(ARGS.work) / ("product_" + name)
                folder.mkdir(parents=True, exist_ok=True)
                (folder / "banner.png").write_bytes(b"\x89PNG acme banner")
                if licence:
                    (folder / "license.html").write_bytes(licence)
                svc = Service(pathlib.Path(ARGS.work) / ("dir_" + name), b"setup",
                              args=["--product-dir", str(folder)])
                try:
                    status, headers, body = svc.request("GET", "/license.html")
                    self.assertEqual(status, 200)
                    self.assertIn("text/html", headers["Content-Type"])
                    self.assertIn(expected, body)
                    status, headers, png = svc.request("GET", "/banner.png")
                    self.assertEqual((status, png), (200, b"\x89PNG acme banner"))
                    self.assertEqual(headers["Content-Type"], "image/png")
                finally:
                    self.assertEqual(svc.stop(), 0)

    def test_port_in_use_is_one_line_naming_the_holder(self):
        svc = Service(pathlib.Path(ARGS.work) / "holder", b"x")
        try:
            second = subprocess.run(
                [sys.executable, str(SERVICE), "--port", str(svc.port), "--setup", str(svc.setup),
                 "--reports", str(svc.reports)], capture_output=True, text=True, timeout=30)
        finally:
            self.assertEqual(svc.stop(), 0)
        self.assertEqual(second.returncode, 1)
        self.assertEqual(second.stdout, "")
        lines = second.stderr.splitlines()
        self.assertEqual(len(lines), 1, second.stderr)
        self.assertRegex(lines[0], r"^maker-services: port %d on 127\.0\.0\.1 is in use by pid %d "
                         r"\(.*maker_services\.py" % (svc.port, svc.proc.pid))


class StopTest(unittest.TestCase):
    def test_stop_ends_hanging_connections(self):
        svc = Service(pathlib.Path(ARGS.work) / "stop", os.urandom(32 << 20))
        idle = socket.create_connection(("127.0.0.1", svc.port), timeout=10)
        idle.sendall(b"GET /license")  # half a request line: the server waits to read
        stalled = socket.create_connection(("127.0.0.1", svc.port), timeout=10)
        stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        stalled.sendall(b"GET /download/SampleToolSetup.exe HTTP/1.1\r\nHost: x\r\n\r\n")
        self.assertTrue(stalled.recv(64).startswith(b"HTTP/1.1 200"))  # and no more reads
        try:
            code = svc.stop(seconds=10)
        finally:
            idle.close()
            stalled.close()
        self.assertEqual(code, 0)
        self.assertIn("maker-services: stopped", svc.log())


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--fetch", required=True)
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
