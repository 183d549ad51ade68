#!/usr/bin/env bash
# Makes throw-away certificates for the TLS tests and the demo in DIR:
#   ca.pem                        a test root (its key is deleted at the end)
#   server.pem server.key         signed by it, for 127.0.0.1 and localhost
#   wrong-name.pem wrong-name.key signed by it, for other.test only
#   expired.pem expired.key       signed by it, for 127.0.0.1, expired in 2020
#   untrusted.pem untrusted.key   self-signed, for 127.0.0.1
# Nothing here is secret: every key is made anew at each call.
#
#   tests/support/make_certs.sh DIR
set -euo pipefail
if [ $# -ne 1 ] || [ "$1" = "--help" ]; then
    sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
    [ $# -eq 1 ] && exit 0
    exit 2
fi
dir="$1"
mkdir -p "$dir"
cd "$dir"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out ca.pem -days 30 \
    -subj "/CN=village-watch test root" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

# sign NAME SUBJECT_ALT_NAMES START END
sign() {
    openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$work/$1.csr" \
        -subj "/CN=$1" 2>/dev/null
    mkdir -p "$work/db"
    : >"$work/db/index"
    printf '%s\n' "$(openssl rand -hex 8)" >"$work/db/serial"
    cat >"$work/$1.cnf" <<CONF
[ca]
default_ca = test
[test]
database = $work/db/index
serial = $work/db/serial
new_certs_dir = $work/db
default_md = sha256
policy = any
copy_extensions = none
x509_extensions = leaf
[any]
commonName = supplied
[leaf]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = $2
CONF
    openssl ca -batch -config "$work/$1.cnf" -cert ca.pem -keyfile "$work/ca.key" \
        -in "$work/$1.csr" -out "$1.pem" -startdate "$3" -enddate "$4" -notext 2>/dev/null
}

now_start="$(date -u -d '-1 day' +%Y%m%d%H%M%SZ)"
now_end="$(date -u -d '+29 days' +%Y%m%d%H%M%SZ)"
sign server "IP:127.0.0.1,DNS:localhost" "$now_start" "$now_end"
sign wrong-name "DNS:other.test" "$now_start" "$now_end"
sign expired "IP:127.0.0.1,DNS:localhost" 20200101000000Z 20200201000000Z

openssl req -x509 -newkey rsa:2048 -nodes -keyout untrusted.key -out untrusted.pem -days 30 \
    -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" 2>/dev/null
chmod 600 ./*.key
