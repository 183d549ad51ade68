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
# .evil.test), address (IP 127.0.0.1), address-as-name (DNS 127.0.0.1).
# With --interop URL, also what the tests against other servers need:
#   intermediate.pem intermediate.der   a CA signed by the root
#   leaf-aia.pem leaf-aia.key    signed by the intermediate, for 127.0.0.1,
#                                naming URL as its issuer's address (caIssuers)
#   leaf-bare.pem leaf-bare.key  signed by the intermediate, naming no address
#   ecdsa.pem ecdsa.key          a P-256 key, signed by the root, for 127.0.0.1
#   server-full.pem              server.pem and server.key in one file
# Nothing here is secret: every key is made anew at each call.
#
#   tests/support/make_certs.sh [--names] [--interop URL] DIR
set -euo pipefail
names=0
interop_url=""
while [ $# -gt 1 ]; do
    case "$1" in
    --names) names=1; shift ;;
    --interop) interop_url="$2"; shift 2 ;;
    *) break ;;
    esac
done
if [ $# -ne 1 ] || [ "$1" = "--help" ]; then
    sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'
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

# sign NAME EXTENSION_LINE START END [COMMON_NAME]: NAME.pem and NAME.key,
# with the extension line (subjectAltName, or none) among the leaf's.
sign() {
    local csr="$work/${1//\//_}"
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
    openssl ca -batch -config "$csr.cnf" -cert ca.pem -keyfile "$work/ca.key" \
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
fi

if [ -n "$interop_url" ]; then
    # issue NAME ISSUER SUBJECT EXTENSIONS [KEY OPTIONS...]: NAME.pem and
    # NAME.key, signed by ISSUER (.pem, and its key in the scratch folder).
    issue() {
        local name="$1" issuer="$2" subject="$3" extensions="$4"
        shift 4
        openssl req -new -newkey "${@:-rsa:2048}" -nodes -keyout "$name.key" -out "$work/$name.csr" \
            -subj "/CN=$subject" 2>/dev/null
        printf '%b\n' "$extensions" >"$work/$name.ext"
        openssl x509 -req -in "$work/$name.csr" -CA "$issuer.pem" -CAkey "$work/$issuer.key" \
            -set_serial "0x$(openssl rand -hex 8)" -days 30 -sha256 -extfile "$work/$name.ext" \
            -out "$name.pem" 2>/dev/null
    }
    leaf="basicConstraints = critical,CA:FALSE\nextendedKeyUsage = serverAuth\nsubjectAltName = IP:127.0.0.1,DNS:localhost\nsubjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid:always"
    issue intermediate ca "village-watch test intermediate" \
        "basicConstraints = critical,CA:TRUE,pathlen:0\nkeyUsage = critical,keyCertSign,cRLSign\nsubjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid:always"
    mv intermediate.key "$work/intermediate.key"
    openssl x509 -in intermediate.pem -outform DER -out intermediate.der
    issue leaf-aia intermediate "127.0.0.1" \
        "$leaf\nkeyUsage = critical,digitalSignature,keyEncipherment\nauthorityInfoAccess = caIssuers;URI:$interop_url"
    issue leaf-bare intermediate "127.0.0.1" "$leaf\nkeyUsage = critical,digitalSignature,keyEncipherment"
    issue ecdsa ca "127.0.0.1" "$leaf\nkeyUsage = critical,digitalSignature" \
        ec -pkeyopt ec_paramgen_curve:P-256
    cat server.pem server.key >server-full.pem
fi

openssl req -x509 -newkey rsa:2048 -nodes -keyout untrusted.key -out untrusted.pem -days 30 \
    -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" 2>/dev/null
chmod 600 ./*.key
[ -n "$interop_url" ] && chmod 600 server-full.pem
[ "$names" = 1 ] && chmod 600 names/*.key
exit 0
