#!/usr/bin/env bash
# Test certificates for TLS peers on loopback, made at build time:
#   root.pem/root.der   the test TLS root (trusted by the tests: SSL_CERT_FILE natively,
#                       the machine Root store of the Wine prefix)
#   good.pem            localhost, signed by the root
#   expired.pem         localhost, valid only in 2020
#   wronghost.pem       elsewhere.example only
#   untrusted.pem       localhost, signed by a root that nothing trusts
#   weak.pem            localhost with a 1024-bit RSA key
#   sha1.pem            localhost, signed with SHA-1
# Each server certificate has its key beside it (NAME.key).
#   make_tls_certs.sh OUT_DIR
set -eu
out=$1
mkdir -p "$out"
cd "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

root() {  # NAME CN
  openssl req -x509 -newkey rsa:2048 -sha256 -nodes -days 3650 -keyout "$1.key" -out "$1.pem" \
    -subj "/CN=$2" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
root root "Qyx Test TLS Root"
root other-root "Qyx Untrusted TLS Root"
openssl x509 -in root.pem -outform der -out root.der

# NAME DNS-NAME ISSUER KEY-BITS DIGEST [START END]
leaf() {
  local name=$1 dns=$2 issuer=$3 bits=$4 digest=$5
  openssl req -newkey rsa:"$bits" -nodes -keyout "$name.key" -out "$work/$name.csr" \
    -subj "/CN=$dns" 2>/dev/null
  cat >"$work/$name.ext" <<EXT
subjectAltName=DNS:$dns
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
EXT
  if [ $# -gt 5 ]; then
    # Dates in the past need the ca command.
    mkdir -p "$work/ca-$name"
    : >"$work/ca-$name/index.txt"
    cat >"$work/ca-$name/ca.cnf" <<CNF
[ca]
default_ca=test
[test]
database=$work/ca-$name/index.txt
new_certs_dir=$work/ca-$name
serial=$work/ca-$name/serial
policy=any
default_md=$digest
copy_extensions=none
[any]
commonName=supplied
CNF
    openssl rand -hex 8 >"$work/ca-$name/serial"
    openssl ca -batch -config "$work/ca-$name/ca.cnf" -cert "$issuer.pem" -keyfile "$issuer.key" \
      -in "$work/$name.csr" -out "$name.pem" -startdate "$6" -enddate "$7" \
      -extfile "$work/$name.ext" -notext 2>/dev/null
  else
    openssl x509 -req -in "$work/$name.csr" -CA "$issuer.pem" -CAkey "$issuer.key" \
      -CAcreateserial -CAserial "$work/$issuer.srl" -days 825 -"$digest" \
      -extfile "$work/$name.ext" -out "$name.pem" 2>/dev/null
  fi
}
leaf good localhost root 2048 sha256
leaf expired localhost root 2048 sha256 20200101000000Z 20200201000000Z
leaf wronghost elsewhere.example root 2048 sha256
leaf untrusted localhost other-root 2048 sha256
leaf weak localhost root 1024 sha256
leaf sha1 localhost root 2048 sha1
rm -f other-root.key root.srl
