#!/usr/bin/env bash
# Runs a command while nginx with TLS serves a scratch folder on loopback; the command
# finds the servers' ports in QYX_TLS_PORTS ("good=N expired=N ...") and the folder in
# QYX_TLS_ROOT. With QYX_WITH_SQUID=1 squid runs beside it (tests/support/proxy), its
# ports in QYX_SQUID_PORTS ("open=N auth=N") and the Basic password in QYX_SQUID_PASSWORD.
#   with_tls_nginx.sh CERTS_DIR WORK_DIR COMMAND [ARGS...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
certs=$1 work=$2
shift 2
rm -rf "$work" && mkdir -p "$work/root"
ports=$(python3 "$here/tls_nginx.py" start "$certs" "$work/nginx" "$work/root") || {
  echo "nginx with TLS did not start" >&2
  exit 1
}
trap 'python3 "$here/tls_nginx.py" stop "$work/nginx"' EXIT
if [ "${QYX_WITH_SQUID:-0}" = 1 ]; then
  squid=$(python3 "$here/../proxy/squid_proxy.py" start "$work/squid") || {
    echo "squid did not start" >&2
    exit 1
  }
  trap 'python3 "$here/../proxy/squid_proxy.py" stop "$work/squid"; python3 "$here/tls_nginx.py" stop "$work/nginx"' EXIT
  export QYX_SQUID_PORTS=$(echo "$squid" | awk '{printf "%s=%s ", $1, $2}')
  export QYX_SQUID_PASSWORD=$(cat "$work/squid/password")
fi
export QYX_TLS_PORTS=$(echo "$ports" | awk '{printf "%s=%s ", $1, $2}')
export QYX_TLS_ROOT="$work/root"
"$@"
