#!/usr/bin/env bash
# Makes the test certificates and the signed variants of a setup program, at build time,
# into one output folder. Nothing here is committed key material.
#
#   make_signed_setups.sh <out-dir> <unsigned-setup.exe>
#
# Certificates: a trusted test root with two code-signing publishers under it
# ("Qyx Test Publisher" and "Other Test Publisher"), and an untrusted root with one.
# Setups: signed.exe, other.exe (second publisher), untrusted.exe, tampered.exe (signed,
# then one byte of its code changed), unsigned.exe. Also root.der (to trust in the test
# Wine prefix) and publisher.sha256 (SHA-256 of the publisher's DER SubjectPublicKeyInfo).
#
# The certificates and keys are made once per output folder and kept: a Wine prefix that
# trusts root.der goes on trusting the setups signed again after the sample setup changed.
# Only a folder with some of them missing starts over with new ones.
set -euo pipefail
out=$1
setup=$2
mkdir -p "$out"
cd "$out"

make_root() {  # name subject
    openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -keyout "$1.key" -out "$1.pem" \
        -subj "$2" -extensions v3_ca -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
make_leaf() {  # name subject root
    openssl req -newkey rsa:2048 -nodes -sha256 -keyout "$1.key" -out "$1.csr" -subj "$2" 2>/dev/null
    openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days 3650 \
        -sha256 -extfile leaf.cnf -out "$1.pem" 2>/dev/null
    rm -f "$1.csr"
}
sign() {  # leaf root out
    osslsigncode sign -h sha256 -certs <(cat "$1.pem" "$2.pem") -key "$1.key" \
        -n "Sample Setup" -in "$setup" -out "$3" >/dev/null
}

keys="root stranger_root publisher other stranger"
complete=1
for k in $keys; do [ -s "$k.key" ] && [ -s "$k.pem" ] || complete=0; done
[ -s root.der ] && [ -s publisher.sha256 ] || complete=0
if [ $complete -eq 0 ]; then
    rm -f ./*.pem ./*.key ./*.srl ./*.der ./*.cnf publisher.sha256
    cat > leaf.cnf <<'CNF'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
CNF
    make_root root "/C=DE/O=Qyx Test/CN=Qyx Test Root"
    make_leaf publisher "/C=DE/O=Qyx Test/CN=Qyx Test Publisher" root
    make_leaf other "/C=DE/O=Other Test/CN=Other Test Publisher" root
    make_root stranger_root "/C=DE/O=Stranger/CN=Untrusted Test Root"
    make_leaf stranger "/C=DE/O=Stranger/CN=Untrusted Publisher" stranger_root
    openssl x509 -in root.pem -outform der -out root.der
    openssl x509 -in publisher.pem -noout -pubkey | openssl pkey -pubin -outform der |
        sha256sum | cut -d' ' -f1 > publisher.sha256
fi

rm -f ./*.exe
sign publisher root signed.exe
sign other root other.exe
sign stranger stranger_root untrusted.exe
cp "$setup" unsigned.exe

# One byte inside the image (well before the appended signature) changes after signing.
cp signed.exe tampered.exe
size=$(stat -c %s "$setup")
offset=$((size / 3))
byte=$(od -An -tu1 -j "$offset" -N1 tampered.exe | tr -d ' ')
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
    dd of=tampered.exe bs=1 seek="$offset" conv=notrunc status=none
