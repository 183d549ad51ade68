#!/usr/bin/env bash
# Makes the certificates of the name rule's table in DIR, under a root of
# their own (name-ca.pem; its key is deleted at the end), all for one key
# (NAME.key beside each NAME.pem): for each NAME below, its names given as
# subjectAltName (or, for cn-only, as the common name alone).
#
#   tests/support/make_name_certs.sh DIR
set -euo pipefail
if [ $# -ne 1 ] || [ "$1" = "--help" ]; then
    sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
    [ $# -eq 1 ] && exit 0
    exit 2
fi
dir="$1"
mkdir -p "$dir"
cd "$dir"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out name-ca.pem -days 30 \
    -subj "/CN=village-watch name test root" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout name.key -out "$work/name.csr" \
    -subj "/CN=name test" 2>/dev/null
chmod 600 name.key

# The DER of a subjectAltName holding one DNS name, as hex: a name with a
# NUL cannot be written in openssl's own syntax.
dns_der() {
    local name_hex length
    name_hex="$(printf '%b' "$1" | od -An -v -tx1 | tr -d ' \n')"
    length=$((${#name_hex} / 2))
    printf '30%02x82%02x%s' $((length + 2)) "$length" "$name_hex"
}

# sign NAME SUBJECT COMMON_NAME EXTENSION_LINE
sign() {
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
unique_subject = no
[any]
commonName = supplied
[leaf]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
$3
CONF
    cp name.key "$1.key"
    openssl ca -batch -config "$work/$1.cnf" -cert name-ca.pem -keyfile "$work/ca.key" \
        -in "$work/name.csr" -subj "/CN=$2" -out "$1.pem" -days 29 -notext 2>/dev/null
}

sign cn-only a.b.example.test ""
sign exact "name test" "subjectAltName = DNS:a.b.example.test"
sign wildcard "name test" "subjectAltName = DNS:*.b.example.test"
sign partial-wildcard "name test" "subjectAltName = DNS:a*.b.example.test"
sign wildcard-one-label "name test" "subjectAltName = DNS:*.test"
sign nul-name "name test" "2.5.29.17 = DER:$(dns_der 'a.b.example.test\0.evil.test')"
sign address "name test" "subjectAltName = IP:127.0.0.1"
sign address-as-name "name test" "subjectAltName = DNS:127.0.0.1"
