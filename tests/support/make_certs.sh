#!/usr/bin/env bash
# Makes throw-away certificates for the TLS tests and the demo in DIR:
#   ca.pem                        a test root (its key is deleted at the end)
#   server.pem server.key         signed by it, for 127.0.0.1 and localhost
#   wrong-name.pem wrong-name.key signed by it, for other.test only
#   expired.pem expired.key       signed by it, for 127.0.0.1, expired in 2020
#   untrusted.pem untrusted.key   self-signed, for 127.0.0.1
# With --names, also names/NAME.pem and .key, signed by the root, for the
# table of certificate names: cn-only (a.b.example.test as the common name,
# no subjectAltName), and as subjectAltName exact (a.b.example.test),
# wildcard (*.b.example.test), partial-wildcard (a*.b.example.test),
# wildcard-one-label (*.test), nul-name (a.b.example.test, a NUL,
# .evil.test), address (IP 127.0.0.1), address-as-name (DNS 127.0.0.1),
# address6 (IP ::1); behind-intermediate (a.b.example.test, signed by an
# intermediate of the root that is in no file) and with-intermediate (the
# same, followed by that intermediate).
# With --issuer-address URL, also, for chains sent without their
# intermediate: intermediate.pem and .der (a CA signed by the root, as
# /O=village-watch tests/CN=village-watch test intermediate),
# intermediate-self-signed.pem and .der (the same name and key, signed by
# itself), and, signed by the intermediate for 127.0.0.1 and localhost:
# issued.pem .key (naming URL as its issuer's address, caIssuers of
# Authority Information Access), issued-https.pem .key (naming the same
# address with https:// in place of http://), issued-bare.pem .key
# (naming none).
# With --interop URL, the same as --issuer-address URL, and what the tests
# against other servers need besides: ecdsa.pem ecdsa.key (a P-256 key,
# signed by the root, for 127.0.0.1) and server-full.pem (server.pem and
# server.key in one file).
# Nothing here is secret: every key is made anew at each call.
#
#   tests/support/make_certs.sh [--names | --issuer-address URL | --interop URL] DIR
set -euo pipefail
names=0
issuer_address=""
interop=0
if [ $# -eq 2 ] && [ "$1" = "--names" ]; then
    names=1
    shift
elif [ $# -eq 3 ] && { [ "$1" = "--issuer-address" ] || [ "$1" = "--interop" ]; }; then
    [ "$1" = "--interop" ] && interop=1
    issuer_address="$2"
    shift 2
fi
if [ $# -ne 1 ] || [ "$1" = "--help" ]; then
    sed -n '2,33p' "$0" | sed 's/^# \{0,1\}//'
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

# sign NAME EXTENSION_LINE START END [COMMON_NAME [ISSUER]]: NAME.pem and
# NAME.key, with the extension line (subjectAltName, or none) among the
# leaf's, signed by the root or by ISSUER (a name of ISSUER.pem and its key
# in the work folder).
sign() {
    local csr="$work/${1//\//_}" issuer_cert=ca.pem issuer_key="$work/ca.key"
    if [ -n "${6:-}" ]; then
        issuer_cert="$6.pem"
        issuer_key="$work/$6.key"
    fi
    openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$csr.csr" \
        -subj "/CN=${5:-$1}" 2>/dev/null
    mkdir -p "$work/db"
    : >"$work/db/index"
    printf '%s\n' "$(openssl rand -hex 8)" >"$work/db/serial"
    cat >"$csr.cnf" <<CONF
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
$2
CONF
    openssl ca -batch -config "$csr.cnf" -cert "$issuer_cert" -keyfile "$issuer_key" \
        -in "$csr.csr" -out "$1.pem" -startdate "$3" -enddate "$4" -notext 2>/dev/null
}

# The DER of a subjectAltName holding one DNS name, as hex: a name with a
# NUL cannot be written in openssl's own syntax.
dns_der() {
    local name_hex length
    name_hex="$(printf '%b' "$1" | od -An -v -tx1 | tr -d ' \n')"
    length=$((${#name_hex} / 2))
    printf '30%02x82%02x%s' $((length + 2)) "$length" "$name_hex"
}

now_start="$(date -u -d '-1 day' +%Y%m%d%H%M%SZ)"
now_end="$(date -u -d '+29 days' +%Y%m%d%H%M%SZ)"
sign server "subjectAltName = IP:127.0.0.1,DNS:localhost" "$now_start" "$now_end"
sign wrong-name "subjectAltName = DNS:other.test" "$now_start" "$now_end"
sign expired "subjectAltName = IP:127.0.0.1,DNS:localhost" 20200101000000Z 20200201000000Z

if [ "$names" = 1 ]; then
    mkdir -p names
    now() { sign "names/$1" "$2" "$now_start" "$now_end" "${3:-name test}"; }
    now cn-only "" a.b.example.test
    now exact "subjectAltName = DNS:a.b.example.test"
    now wildcard "subjectAltName = DNS:*.b.example.test"
    now partial-wildcard "subjectAltName = DNS:a*.b.example.test"
    now wildcard-one-label "subjectAltName = DNS:*.test"
    now nul-name "2.5.29.17 = DER:$(dns_der 'a.b.example.test\0.evil.test')"
    now address "subjectAltName = IP:127.0.0.1"
    now address-as-name "subjectAltName = DNS:127.0.0.1"
    now address6 "subjectAltName = IP:::1"

    # An intermediate of the root, not kept in any file on its own, and a
    # leaf it signed: sent alone, and sent with the intermediate.
    openssl req -newkey rsa:2048 -nodes -keyout "$work/intermediate.key" \
        -out "$work/intermediate.csr" -subj "/CN=village-watch test intermediate" 2>/dev/null
    printf '%s\n' "basicConstraints=critical,CA:TRUE" "keyUsage=critical,keyCertSign,cRLSign" \
        >"$work/intermediate.ext"
    openssl x509 -req -in "$work/intermediate.csr" -CA ca.pem -CAkey "$work/ca.key" \
        -set_serial "0x$(openssl rand -hex 8)" -days 30 -extfile "$work/intermediate.ext" \
        -out "$work/intermediate.pem" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -keyout names/behind-intermediate.key \
        -out "$work/behind.csr" -subj "/CN=name test" 2>/dev/null
    printf '%s\n' "basicConstraints=critical,CA:FALSE" "extendedKeyUsage=serverAuth" \
        "subjectAltName=DNS:a.b.example.test" >"$work/behind.ext"
    openssl x509 -req -in "$work/behind.csr" -CA "$work/intermediate.pem" \
        -CAkey "$work/intermediate.key" -set_serial "0x$(openssl rand -hex 8)" -days 29 -extfile "$work/behind.ext" \
        -out names/behind-intermediate.pem 2>/dev/null
    cat names/behind-intermediate.pem "$work/intermediate.pem" >names/with-intermediate.pem
    cp names/behind-intermediate.key names/with-intermediate.key
fi

if [ -n "$issuer_address" ]; then
    intermediate="/O=village-watch tests/CN=village-watch test intermediate"
    openssl req -newkey rsa:2048 -nodes -keyout "$work/intermediate.key" \
        -out "$work/intermediate.csr" -subj "$intermediate" 2>/dev/null
    printf '%s\n' basicConstraints=critical,CA:TRUE keyUsage=critical,keyCertSign,cRLSign \
        >"$work/intermediate.ext"
    openssl x509 -req -in "$work/intermediate.csr" -CA ca.pem -CAkey "$work/ca.key" \
        -CAcreateserial -CAserial "$work/ca.srl" -days 30 -extfile "$work/intermediate.ext" \
        -out intermediate.pem 2>/dev/null
    # A root made of the intermediate's name and key: a chain that took it
    # as a root would verify without the real one.
    openssl req -x509 -key "$work/intermediate.key" -out intermediate-self-signed.pem -days 30 \
        -subj "$intermediate" -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    for cert in intermediate intermediate-self-signed; do
        openssl x509 -in "$cert.pem" -outform DER -out "$cert.der"
    done
    issued() {
        sign "$1" "subjectAltName = IP:127.0.0.1,DNS:localhost${2:+
authorityInfoAccess = caIssuers;URI:$2}" "$now_start" "$now_end" 127.0.0.1 intermediate
    }
    issued issued "$issuer_address"
    issued issued-https "https://${issuer_address#http://}"
    issued issued-bare ""
fi

if [ "$interop" = 1 ]; then
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ecdsa.key \
        -out "$work/ecdsa.csr" -subj "/CN=127.0.0.1" 2>/dev/null
    printf '%s
' "basicConstraints = critical,CA:FALSE" "extendedKeyUsage = serverAuth" \
        "keyUsage = critical,digitalSignature" "subjectAltName = IP:127.0.0.1,DNS:localhost" >"$work/ecdsa.ext"
    openssl x509 -req -in "$work/ecdsa.csr" -CA ca.pem -CAkey "$work/ca.key" \
        -set_serial "0x$(openssl rand -hex 8)" -days 30 -sha256 -extfile "$work/ecdsa.ext" \
        -out ecdsa.pem 2>/dev/null
    cat server.pem server.key >server-full.pem
fi

openssl req -x509 -newkey rsa:2048 -nodes -keyout untrusted.key -out untrusted.pem -days 30 \
    -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" 2>/dev/null
chmod 600 ./*.key
[ "$interop" = 1 ] && chmod 600 server-full.pem
[ "$names" = 1 ] && chmod 600 names/*.key
exit 0
