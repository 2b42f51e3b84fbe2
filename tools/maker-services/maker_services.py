#!/usr/bin/python3
"""Local maker services for the sample product (or any other, see --product-id and
--name), on loopback only.

One small HTTP/1.1 server stands in for everything the installer talks to over the
network during the demo and the end-to-end tests:

  GET  /rest/v2/downloader/runtime/?client_sign=..&product_id=1234   runtime record
  GET  /download/xml/<appid>_<channel>.xml                           the same, static form
  GET  /download/<file>, HEAD too, with single byte ranges           downloads
  POST /rest/v2/downloader/track?client_sign=..                      usage reports, stored
  GET  /license.html, /installed.html, /banner.html                  small pages
  GET  /banner.png                                                   the banner's image

The licence page and the banner's image are the product folder's license.html and
banner.png when it has them (--product-dir, the sample's folder by default).

The runtime record describes the setup program that this server itself hands out under
/download/<setup name> (SampleToolSetup.exe unless set): its address, size and MD5 are
taken from the file.
Every answer closes its connection (the installer's clients read until the peer closes).
One thread per connection; SIGTERM or SIGINT stops the server, wakes every connection
and waits for their threads. One line per request goes to stdout.

  maker_services.py [--port N] [--setup FILE] [--setup-name NAME] [--downloads DIR]
                    [--reports DIR] [--product-id N] [--name TEXT] [--version TEXT]
                    [--languages TEXT] [--product-dir DIR]

--port 0 picks a free port; the first line printed names the address in use. A port
held by another program ends the service at once with one line naming that program.
The contract these answers follow is docs/services.md; this is its reference
implementation.
"""

import argparse
import errno
import hashlib
import http.server
import os
import pathlib
import re
import signal
import socket
import socketserver
import sys
import threading
import time
import urllib.parse
from xml.sax.saxutils import escape

ROOT = pathlib.Path(__file__).resolve().parents[2]
DEFAULT_SETUP = ROOT / "build/win32/tests/support/signing/signed/signed.exe"
DEFAULT_REPORTS = ROOT / "build/maker-services/reports"
SETUP_NAME = "SampleToolSetup.exe"
HOST = "127.0.0.1"

# A connection that sends or takes nothing for this long is dropped, so no handler
# thread can outlive a stop by more than this.
IO_TIMEOUT_S = 30
CHUNK = 64 * 1024
MAX_REPORT_BYTES = 1 << 20

# Page title and body, with the product's name for %(name)s.
LICENCE_BODY = (
    "<h1>Licence agreement of %(name)s</h1>"
    "<p>Please read this licence agreement carefully before you install %(name)s"
    ", a demonstration product. By installing it you accept these terms &ndash; if you "
    "do not, do not install it.</p>"
    "<h2>1. What you may do</h2>"
    "<p>You may install the product on any number of computers and use it for testing "
    "and evaluation. You may make copies of the installer for the same purpose.</p>"
    "<h2>2. What you may not do</h2>"
    "<ul><li>sell, rent or lend the product;</li>"
    "<li>remove or change the notices of its maker;</li>"
    "<li>take the product apart beyond what the law of your country allows.</li></ul>"
    "<h2>3. Usage data</h2>"
    "<p>When you join the user experience programme, the installer sends one report about "
    "this installation: times, choices, download speeds and facts about your system. It "
    "contains no documents, names or passwords.</p>"
    "<h2>4. No warranty</h2>"
    "<p>The product is given &quot;as is&quot;, without any warranty. Its maker is not "
    "liable for any damage that its use may cause, as far as the law allows.</p>"
    "<h2>5. End</h2>"
    "<p>This agreement ends when you remove the product from all your computers.</p>"
    "<p>&copy; 2026 the maker of %(name)s. All rights reserved.</p>"
    "<script>document.title = 'Licence';</script>")

PAGES = {
    "/license.html": ("Licence agreement", LICENCE_BODY),
    "/installed.html": ("Installed",
                        "<p>%(name)s is installed. Thank you.</p>"),
    "/banner.html": ("%(name)s",
                     "<img src=\"/banner.png\" width=\"650\" height=\"320\" "
                     "alt=\"%(name)s: small, quick and tidy.\" "
                     "style=\"display:block;border:0\">"),
}
PAGE_STYLE = {
    "/banner.html": "margin:0;overflow:hidden",
}
# Files of the product folder that replace a page or give an image the pages show.
PRODUCT_FILES = {
    "/license.html": ("license.html", "text/html; charset=utf-8"),
    "/banner.png": ("banner.png", "image/png"),
}
DEFAULT_PRODUCT_DIR = ROOT / "products/sample"

_print_lock = threading.Lock()


def log(line):
    with _print_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def page_html(title, body, style="font-family:sans-serif;margin:8px"):
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title></head>"
            "<body style=\"%s\">%s</body></html>\n"
            % (escape(title), style, body)).encode("utf-8")


def parse_range(header, size):
    """Returns (start, end) inclusive for one satisfiable byte range, "unsatisfiable",
    or None when the whole file is to be sent (no header, a malformed one, or several
    ranges, which a server may answer in full)."""
    if header is None:
        return None
    m = re.fullmatch(r"\s*bytes\s*=\s*(\d*)\s*-\s*(\d*)\s*", header)
    if not m or (m.group(1) == "" and m.group(2) == ""):
        return None
    first, last = m.group(1), m.group(2)
    if first == "":  # suffix: the last n bytes
        n = int(last)
        if n == 0 or size == 0:
            return "unsatisfiable"
        return (max(0, size - n), size - 1)
    start = int(first)
    if last != "" and int(last) < start:
        return None
    if start >= size:
        return "unsatisfiable"
    end = size - 1 if last == "" else min(int(last), size - 1)
    return (start, end)


class FileFacts:
    """Size and MD5 of the setup file, recomputed when the file changes."""

    def __init__(self, path):
        self.path = path
        self._lock = threading.Lock()
        self._key = None
        self._md5 = ""

    def get(self):
        st = os.stat(self.path)
        key = (st.st_size, st.st_mtime_ns, st.st_ino)
        with self._lock:
            if key != self._key:
                digest = hashlib.md5()
                with open(self.path, "rb") as f:
                    for block in iter(lambda: f.read(1 << 20), b""):
                        digest.update(block)
                self._md5 = digest.hexdigest().upper()
                self._key = key
            return st.st_size, self._md5


class Services:
    def __init__(self, args):
        self.setup = pathlib.Path(args.setup)
        self.downloads = pathlib.Path(args.downloads) if args.downloads else None
        self.reports = pathlib.Path(args.reports)
        self.product_id = args.product_id
        self.version = args.version
        self.name = args.name
        self.setup_name = args.setup_name
        self.languages = args.languages
        self.product_dir = pathlib.Path(getattr(args, "product_dir", None) or DEFAULT_PRODUCT_DIR)
        self.rate = getattr(args, "rate", 0) or 0
        self.facts = FileFacts(self.setup)
        self.port = 0
        self._seq_lock = threading.Lock()
        self._seq = 0

    def base(self):
        return "http://%s:%d" % (HOST, self.port)

    def runtime_record(self):
        size, md5 = self.facts.get()
        base = self.base()
        url = escape(base + "/download/" + urllib.parse.quote(self.setup_name))
        fields = [
            ("name", escape(self.name)),
            ("version", self.version),
            ("install_url", escape(base + "/installed.html")),
            ("download_url", url),
            ("download_url_with_framework", url),
            ("download_url_net", url),
            ("download_url_net_with_framework", url),
            ("framework_version", "<major>2</major><minor>0</minor>"),
            ("banner_url", escape(base + "/banner.html")),
            ("oiap_url", escape(base + "/license.html")),
            ("md5", md5),
            ("filesize", str(size)),
            ("languages", escape(self.languages)),
        ]
        inner = "".join("      <%s>%s</%s>\n" % (k, v, k) for k, v in fields)
        return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kmzt>\n  <downloader>\n"
                "    <runtime>\n%s    </runtime>\n  </downloader>\n</kmzt>\n" % inner
                ).encode("utf-8")

    def download_path(self, name):
        """The file behind /download/<name>, or None. Only a plain file name inside the
        folder is served: separators, dot names and NUL are refused."""
        if name == self.setup_name:
            return self.setup
        if (self.downloads is None or not name or name in (".", "..") or "/" in name
                or "\\" in name or "\0" in name):
            return None
        path = self.downloads / name
        return path if path.is_file() else None

    def store_report(self, body):
        self.reports.mkdir(parents=True, exist_ok=True)
        with self._seq_lock:
            self._seq += 1
            seq = self._seq
        name = "report-%s-%d-%04d.xml" % (time.strftime("%Y%m%d-%H%M%S"), os.getpid(), seq)
        final = self.reports / name
        temp = self.reports / (name + ".part")
        # Written aside and renamed, so a reader never sees half a report.
        with open(temp, "wb") as f:
            f.write(body)
        os.replace(temp, final)
        return final


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = IO_TIMEOUT_S

    def version_string(self):
        return "maker-services/1"

    def setup(self):
        super().setup()
        self.server.track(self.connection, True)
        if self.server.stopping.is_set():  # accepted just before the stop
            self.connection.shutdown(socket.SHUT_RDWR)

    def finish(self):
        try:
            super().finish()
        finally:
            self.server.track(self.connection, False)

    # One line per request, written after the answer; the base class's own lines go.
    def log_request(self, code="-", size="-"):
        self._code = code

    def log_message(self, format, *args):
        pass

    def handle_one_request(self):
        self._code, self._sent, self._note = "-", 0, ""
        self.raw_requestline = b""
        ended = False
        try:
            super().handle_one_request()
            ended = True
        finally:
            # Also for a client that hung up mid-answer, which the engine's probe does.
            if self.raw_requestline:
                log("%s \"%s\" %s %d%s%s" % (self.client_address[0],
                                             self.requestline.replace("\"", "%22"),
                                             self._code, self._sent, self._note,
                                             "" if ended else " (cut off)"))
            self.close_connection = True

    def answer(self, code, body=b"", ctype="text/plain; charset=utf-8", headers=(),
               head_only=False):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Connection", "close")
        self.end_headers()
        if not head_only and body:
            self.wfile.write(body)
            self._sent = len(body)

    def not_found(self, head_only=False):
        self.answer(404, b"not found\n", head_only=head_only)

    def do_GET(self):
        self.route(head_only=False)

    def do_HEAD(self):
        self.route(head_only=True)

    def route(self, head_only):
        svc = self.server.services
        url = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(url.path)
        query = urllib.parse.parse_qs(url.query)
        if path in ("/rest/v2/downloader/runtime", "/rest/v2/downloader/runtime/"):
            pid = query.get("product_id", [""])[0]
            if pid != str(svc.product_id):
                self._note = " unknown product %r" % pid
                return self.not_found(head_only)
            return self.send_record(head_only)
        if re.fullmatch(r"/download/xml/[^/]+_[^/]+\.xml", path):
            return self.send_record(head_only)
        if path.startswith("/download/"):
            file = svc.download_path(path[len("/download/"):])
            if file is None:
                return self.not_found(head_only)
            return self.send_file(file, head_only)
        if path in PRODUCT_FILES:
            name, kind = PRODUCT_FILES[path]
            try:
                return self.answer(200, (svc.product_dir / name).read_bytes(), kind,
                                   head_only=head_only)
            except OSError:
                if path not in PAGES:
                    return self.not_found(head_only)
        if path in PAGES:
            title, body = PAGES[path]
            title, body = title % {"name": svc.name}, body % {"name": escape(svc.name)}
            html = (page_html(title, body, PAGE_STYLE[path]) if path in PAGE_STYLE
                    else page_html(title, body))
            return self.answer(200, html, "text/html; charset=utf-8", head_only=head_only)
        return self.not_found(head_only)

    def send_record(self, head_only):
        try:
            body = self.server.services.runtime_record()
        except OSError as e:
            self._note = " setup unreadable: %s" % e.strerror
            return self.answer(503, b"setup file unavailable\n", head_only=head_only)
        self.answer(200, body, "text/xml; charset=utf-8", head_only=head_only)

    def send_file(self, path, head_only):
        try:
            f = open(path, "rb")
        except OSError:
            return self.not_found(head_only)
        with f:
            size = os.fstat(f.fileno()).st_size
            rng = parse_range(self.headers.get("Range"), size)
            common = [("Accept-Ranges", "bytes"),
                      ("Last-Modified", self.date_time_string(os.fstat(f.fileno()).st_mtime))]
            if rng == "unsatisfiable":
                self._note = " range %s" % self.headers.get("Range")
                return self.answer(416, b"", headers=common + [("Content-Range",
                                                                 "bytes */%d" % size)],
                                   head_only=head_only)
            if rng is None:
                start, end, code = 0, size - 1, 200
            else:
                (start, end), code = rng, 206
            length = end - start + 1
            self.send_response(code)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(length))
            if code == 206:
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
                self._note = " bytes %d-%d/%d" % (start, end, size)
            for k, v in common:
                self.send_header(k, v)
            self.send_header("Connection", "close")
            self.end_headers()
            if head_only:
                return
            f.seek(start)
            left = length
            stop = self.server.stopping
            rate = self.server.services.rate
            chunk = min(CHUNK, max(1024, rate // 4)) if rate else CHUNK
            while left > 0 and not stop.is_set():
                block = f.read(min(chunk, left))
                if not block:
                    break
                self.wfile.write(block)
                self._sent += len(block)
                left -= len(block)
                if rate:
                    stop.wait(len(block) / rate)  # a slow link; the stop cuts it short

    def do_POST(self):
        svc = self.server.services
        url = urllib.parse.urlsplit(self.path)
        if urllib.parse.unquote(url.path) != "/rest/v2/downloader/track":
            return self.not_found()
        if not urllib.parse.parse_qs(url.query).get("client_sign", [""])[0]:
            return self.answer(400, b"client_sign missing\n")
        length = self.headers.get("Content-Length")
        if length is None or not length.strip().isdigit():
            return self.answer(411, b"length required\n")
        length = int(length)
        if length == 0:
            return self.answer(400, b"empty report\n")
        if length > MAX_REPORT_BYTES:
            return self.answer(413, b"report too large\n")
        body = self.rfile.read(length)
        if len(body) != length:
            self._note = " short body %d of %d" % (len(body), length)
            return self.answer(400, b"short body\n")
        try:
            stored = svc.store_report(body)
        except OSError as e:
            self._note = " not stored: %s" % e.strerror
            return self.answer(500, b"report not stored\n")
        self._note = " stored %s" % stored.name
        self.answer(200, b"ok\n")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    # Handler threads are joined on close, never left behind.
    daemon_threads = False
    block_on_close = True
    allow_reuse_address = True

    def __init__(self, address, services):
        self.services = services
        self.stopping = threading.Event()
        self._conns_lock = threading.Lock()
        self._conns = set()
        super().__init__(address, Handler)

    def track(self, conn, alive):
        with self._conns_lock:
            if alive:
                self._conns.add(conn)
            else:
                self._conns.discard(conn)

    def handle_error(self, request, client_address):
        # A client that hangs up mid-answer (the engine's probe does) is normal.
        kind = sys.exc_info()[0]
        if kind is not None and issubclass(kind, (ConnectionError, socket.timeout)):
            return
        super().handle_error(request, client_address)

    def wake_connections(self):
        """Ends every open exchange: a blocked read or write returns at once."""
        self.stopping.set()
        with self._conns_lock:
            conns = list(self._conns)
        for conn in conns:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def port_holder(port):
    """Names the process listening on a local TCP port, from /proc: "pid N (command line)",
    or a plain description when the socket belongs to nobody this user may see."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    cols = line.split()
                    # local address "HEX:PORT", state 0A = LISTEN, inode in column 10
                    if int(cols[1].rsplit(":", 1)[1], 16) == port and cols[3] == "0A":
                        inodes.add(cols[9])
        except (OSError, StopIteration, IndexError, ValueError):
            continue
    links = {"socket:[%s]" % i for i in inodes}
    for pid in (d for d in os.listdir("/proc") if d.isdigit()):
        try:
            fds = os.listdir("/proc/%s/fd" % pid)
        except OSError:
            continue
        for fd in fds:
            try:
                if os.readlink("/proc/%s/fd/%s" % (pid, fd)) not in links:
                    continue
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    cmd = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
                return "pid %s (%s)" % (pid, cmd[:200] or "?")
            except OSError:
                continue
    if inodes:
        return "a process this user cannot see"
    return "another socket (no listener found; the port may be closing)"


def main(argv=None):
    parser = argparse.ArgumentParser(description="Local maker services for the sample product")
    parser.add_argument("--port", type=int, default=18089)
    parser.add_argument("--setup", help="setup program served as /download/<setup name>"
                        " (default: the downloads folder's, else the signed sample setup)")
    parser.add_argument("--downloads", help="folder of further files under /download/")
    parser.add_argument("--reports", default=str(DEFAULT_REPORTS),
                        help="folder where usage reports are stored")
    parser.add_argument("--product-id", type=int, default=1234)
    parser.add_argument("--version", default="1.0.0.0", help="version of the offered setup")
    parser.add_argument("--languages", default="English,Deutsch",
                        help="the record's languages: give the descriptor's Languages")
    parser.add_argument("--product-dir", help="product folder whose license.html and "
                        "banner.png are served (default: the sample's)")
    parser.add_argument("--name", default="Sample Tool", help="product name in the record and pages")
    parser.add_argument("--rate", type=int, default=0,
                        help="bytes per second per download connection (0: as fast as it goes)")
    parser.add_argument("--setup-name", default=SETUP_NAME,
                        help="file name under /download/ of the setup program")
    args = parser.parse_args(argv)
    if args.setup is None:
        local = pathlib.Path(args.downloads or "") / args.setup_name
        args.setup = str(local if args.downloads and local.is_file() else DEFAULT_SETUP)
    if not os.path.isfile(args.setup):
        print("maker-services: no setup file %s" % args.setup, file=sys.stderr)
        return 2
    if args.downloads and not os.path.isdir(args.downloads):
        print("maker-services: no folder %s" % args.downloads, file=sys.stderr)
        return 2

    # The signals are taken by the main thread alone, through sigwait below; the
    # handler threads inherit the blocked mask.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    services = Services(args)
    try:
        server = Server((HOST, args.port), services)
    except OSError as e:
        if e.errno == errno.EADDRINUSE:
            print("maker-services: port %d on %s is in use by %s" %
                  (args.port, HOST, port_holder(args.port)), file=sys.stderr)
        else:
            print("maker-services: cannot listen on %s:%d: %s" % (HOST, args.port, e.strerror),
                  file=sys.stderr)
        return 1
    services.port = server.server_address[1]
    log("maker-services: listening on %s (setup %s, reports %s)" %
        (services.base(), args.setup, args.reports))
    loop = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2})
    loop.start()
    sig = signal.sigwait({signal.SIGTERM, signal.SIGINT})
    log("maker-services: stopping on signal %d" % sig)
    server.shutdown()
    loop.join()
    server.wake_connections()
    server.server_close()  # joins the handler threads
    log("maker-services: stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
