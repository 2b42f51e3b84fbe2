#!/usr/bin/env python3
"""nginx with TLS on loopback for the transport tests: one server per test certificate
(good, expired, wronghost, untrusted, weak, sha1), a TLS 1.3-only server with the good
certificate, and a plain one; all serve one folder, /chunked/NAME answers a file of
the folder chunked (no length), /slow/NAME at 256 KiB/s, and /to-plain on a TLS server redirects to the plain one. Every request lands in WORK/access.log with its port,
status and Range header.

  tls_nginx.py start CERTS WORK DOCROOT   prints "name port" lines, then runs in the
                                          background until stop
  tls_nginx.py stop WORK
"""
import os
import socket
import subprocess
import sys
import time

NGINX = "/usr/sbin/nginx"
ECHO = "/usr/lib/nginx/modules/ngx_http_echo_module.so"
TLS_SERVERS = ["good", "expired", "wronghost", "untrusted", "weak", "sha1"]


def free_ports(n):
    socks, ports = [], []
    for _ in range(n):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        socks.append(s)
        ports.append(s.getsockname()[1])
    for s in socks:
        s.close()
    return ports


def server_block(port, docroot, tls=None, certs=None, protocols="TLSv1.2 TLSv1.3", plain=0):
    lines = [f"  server {{", f"    listen 127.0.0.1:{port}{' ssl' if tls else ''};",
             f"    root {docroot};"]
    if tls:
        lines += [f"    ssl_certificate {certs}/{tls}.pem;",
                  f"    ssl_certificate_key {certs}/{tls}.key;",
                  f"    ssl_protocols {protocols};",
                  # The weak and SHA-1 certificates must still load: refusing them is the
                  # client's job.
                  "    ssl_ciphers DEFAULT:@SECLEVEL=0;"]
    if plain:
        # A redirect from https to the plain server, which a client must not follow.
        lines += [f"    location = /to-plain {{ return 302 http://localhost:{plain}/page.txt; }}"]
    # /slow/NAME: the file at 256 KiB/s per connection, for stops in mid-transfer.
    lines += ["    location /slow/ {", f"      alias {docroot}/;", "      limit_rate 256k;", "    }"]
    if os.path.exists(ECHO):
        lines += ["    location ~ ^/chunked/(?<name>.+)$ {",
                  "      echo_location_async /$name;", "    }"]
    lines += ["  }"]
    return "\n".join(lines)


def start(certs, work, docroot):
    os.makedirs(work, exist_ok=True)
    names = TLS_SERVERS + ["tls13", "plain"]
    ports = dict(zip(names, free_ports(len(names))))
    blocks = [server_block(ports[n], docroot, n, certs, plain=ports["plain"]) for n in TLS_SERVERS]
    blocks.append(server_block(ports["tls13"], docroot, "good", certs, "TLSv1.3"))
    blocks.append(server_block(ports["plain"], docroot))
    load = f"load_module {ECHO};\n" if os.path.exists(ECHO) else ""
    conf = f"""{load}daemon on;
pid {work}/nginx.pid;
error_log {work}/error.log;
worker_processes 2;
events {{ worker_connections 256; }}
http {{
  log_format port '$server_port $status "$request" range=$http_range';
  access_log {work}/access.log port;
  client_body_temp_path {work}/tmp;
  proxy_temp_path {work}/tmp;
  fastcgi_temp_path {work}/tmp;
  uwsgi_temp_path {work}/tmp;
  scgi_temp_path {work}/tmp;
  sendfile on;
{os.linesep.join(blocks)}
}}
"""
    os.makedirs(f"{work}/tmp", exist_ok=True)
    with open(f"{work}/nginx.conf", "w") as f:
        f.write(conf)
    subprocess.run([NGINX, "-p", work, "-c", f"{work}/nginx.conf"], check=True,
                   stderr=subprocess.DEVNULL)
    deadline = time.time() + 10
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", ports["good"]), 0.2).close()
            break
        except OSError:
            time.sleep(0.05)
    for n in names:
        print(n, ports[n])


def stop(work):
    try:
        pid = int(open(f"{work}/nginx.pid").read())
    except (OSError, ValueError):
        return
    subprocess.run([NGINX, "-p", work, "-c", f"{work}/nginx.conf", "-s", "stop"],
                   stderr=subprocess.DEVNULL)
    deadline = time.time() + 5
    while time.time() < deadline and running(pid):
        time.sleep(0.02)


def running(pid):
    # A master that no one reaps stays a zombie: it has stopped all the same.
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[-1][:1] != "Z"
    except OSError:
        return False


if __name__ == "__main__":
    if sys.argv[1] == "start":
        start(*sys.argv[2:5])
    else:
        stop(sys.argv[2])
