#!/usr/bin/env python3
"""squid on loopback for the proxy tests: one listener open to all, one that asks for
Basic credentials (user "qyx", password in WORK/password), or with "ntlm" for NTLM
instead, through squid's fake NTLM helper (it hands out a challenge and takes any
well-formed answer: no domain is needed). Requests land in WORK/access.log with the
user and the URL or CONNECT target.

  squid_proxy.py start WORK [ntlm]   prints "open PORT" and "auth PORT"
  squid_proxy.py stop WORK
"""
import os
import secrets
import shutil
import socket
import subprocess
import sys
import time

SQUID = shutil.which("squid") or "/usr/sbin/squid"
NCSA = "/usr/lib/squid/basic_ncsa_auth"
FAKE_NTLM = "/usr/lib/squid/ntlm_fake_auth"


def free_ports(n):
    socks = [socket.socket() for _ in range(n)]
    for s in socks:
        s.bind(("127.0.0.1", 0))
    ports = [s.getsockname()[1] for s in socks]
    for s in socks:
        s.close()
    return ports


def start(work, scheme="basic"):
    os.makedirs(work, exist_ok=True)
    open_port, auth_port = free_ports(2)
    password = secrets.token_hex(8)
    with open(f"{work}/password", "w") as f:
        f.write(password)
    hashed = subprocess.run(["openssl", "passwd", "-apr1", password], check=True,
                            capture_output=True, text=True).stdout.strip()
    with open(f"{work}/passwd", "w") as f:
        f.write(f"qyx:{hashed}\n")
    if scheme == "ntlm":
        auth = f"auth_param ntlm program {FAKE_NTLM}\nauth_param ntlm children 10\n"
    else:
        auth = f"auth_param basic program {NCSA} {work}/passwd\nauth_param basic realm qyx-test\n"
    conf = f"""http_port 127.0.0.1:{open_port} name=open
http_port 127.0.0.1:{auth_port} name=auth
pid_filename {work}/squid.pid
cache_log {work}/cache.log
access_log stdio:{work}/access.log
logformat qyx %un %rm %ru %>Hs
access_log stdio:{work}/requests.log qyx
cache deny all
cache_mem 4 MB
coredump_dir {work}
shutdown_lifetime 0 seconds
{auth}acl openport myportname open
acl authport myportname auth
acl users proxy_auth REQUIRED
http_access allow openport
http_access allow authport users
http_access deny all
"""
    with open(f"{work}/squid.conf", "w") as f:
        f.write(conf)
    # squid started as root works as its own user: it must write here.
    for root, dirs, files in os.walk(work):
        os.chmod(root, 0o777)
        for name in files:
            os.chmod(os.path.join(root, name), 0o666)
    subprocess.Popen([SQUID, "-N", "-f", f"{work}/squid.conf"], stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, start_new_session=True)
    deadline = time.time() + 20
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", auth_port), 0.2).close()
            break
        except OSError:
            time.sleep(0.05)
    print("open", open_port)
    print("auth", auth_port)


def stop(work):
    try:
        pid = int(open(f"{work}/squid.pid").read())
    except (OSError, ValueError):
        return
    try:
        os.kill(pid, 15)
    except OSError:
        return
    deadline = time.time() + 10
    while time.time() < deadline:
        try:
            os.kill(pid, 0)
        except OSError:
            return
        time.sleep(0.05)


if __name__ == "__main__":
    if sys.argv[1] == "start":
        start(sys.argv[2], *sys.argv[3:4])
    else:
        stop(sys.argv[2])
