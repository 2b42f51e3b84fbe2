# shellcheck shell=bash
# Shared by the download benchmarks: the nginx configuration, the test files, timing and
# the figures. Sourced, not run.

now() { echo "$EPOCHREALTIME"; }
elapsed() { python3 -c "print(f'{$2 - $1:.3f}')"; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
mb_per_s() { python3 -c "print($1 * 1.048576 / $2)"; }  # size_mib seconds

# write_nginx_conf work listen [server lines]: a configuration in work/nginx.conf that
# serves work/www on `listen`, without access log, with sendfile.
write_nginx_conf() {
    local work=$1 listen=$2 server=${3:-} user_line=""
    [ "$(id -u)" = 0 ] && user_line="user root;"
    mkdir -p "$work/tmp"
    cat >"$work/nginx.conf" <<CONF
$user_line
daemon off;
worker_processes 2;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 512; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path $work/tmp/body;
    proxy_temp_path $work/tmp/proxy;
    fastcgi_temp_path $work/tmp/fastcgi;
    uwsgi_temp_path $work/tmp/uwsgi;
    scgi_temp_path $work/tmp/scgi;
    types { application/octet-stream bin; }
    server {
        listen $listen;
        root $work/www;
$server
    }
}
CONF
}

# make_file path size_mib: random bytes of that size (kept between runs); prints the MD5.
make_file() {
    local f=$1 bytes=$(($2 * 1048576))
    if [ ! -f "$f" ] || [ "$(stat -c %s "$f")" != "$bytes" ]; then
        head -c "$bytes" /dev/urandom >"$f"
        rm -f "$f.md5"
    fi
    [ -f "$f.md5" ] || md5sum "$f" | cut -d' ' -f1 >"$f.md5"
    cat "$f.md5"   # served files are read once here, so every tool starts from a warm cache
}
