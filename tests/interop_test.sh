#!/usr/bin/env bash
# The watcher against servers we did not write, from Debian's packages, each
# on free loopback ports with a configuration written into this run's
# folder, started in the foreground and stopped by its pid:
#   nginx     TLS 1.2 and 1.3 with an RSA chain; TLS 1.3 only; TLS 1.2 with
#             an ECDSA certificate; the leaf alone, naming its issuer's
#             address (served by nginx on a plain port), and the leaf alone
#             naming none; each in front of the stand-in world
#   apache2   a CGI sign-in that deletes its cookie and then sets it; 301 to
#             another host, 403 and 503 on the sign-in and on the village
#             page; a client certificate asked for on the village page
#             over TLS 1.2 (a renegotiation)
#   haproxy   HTTP/2 only (ALPN h2, proto h2): it takes no ALPN it does not
#             offer and closes without a byte on a first line that is not
#             HTTP/2's preface, so nothing tells its HTTP/2 from a close
#   stunnel4  TLS in front of nginx speaking HTTP/2 without TLS (h2c), which
#             opens with its SETTINGS frame
#   tinyproxy a forward proxy with CONNECT, named by --proxy and by
#             https_proxy; a second one that wants credentials and takes
#             CONNECT to port 443 alone
# The native watcher runs every case; the Windows one under Wine those where
# its TLS differs (marked wine below). Each run prints its outcome, "works"
# or the first cause line of standard error, beside the one expected, and
# the table of all of them at the end.
#
#   tests/interop_test.sh     (BUILD_DIR as for scripts/test: native/ and windows/)
# INTEROP_CASE=PATTERN runs the cases whose name matches the grep pattern;
# INTEROP_WINE=0 leaves out the runs under Wine; INTEROP_KEEP=1 keeps the
# run's folder (configurations, logs, each run's output) and names it.

# shellcheck disable=SC2154 # the ports are set by take, by their names
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/lib.sh"
help_if_asked "$0" "$@"
source "$root/scripts/windows.sh"
build="${BUILD_DIR:-$root/build}"
native="$build/native"
windows="$build/windows"
only="${INTEROP_CASE:-}"
with_wine="${INTEROP_WINE:-1}"

for program in "$native/village-watch" "$native/sandbox/sandbox"; do
    [ -x "$program" ] || { echo "interop_test: $program is not built" >&2; exit 1; }
done
if [ "$with_wine" = 1 ] && [ ! -f "$windows/village-watch.exe" ]; then
    echo "interop_test: $windows/village-watch.exe is not built (or run with INTEROP_WINE=0)" >&2
    exit 1
fi

work="$(mktemp -d)"
# apache2's children and its CGI run as another user when started as root.
chmod 755 "$work"
pids=()
wine_running=""
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null
    done
    [ -n "$wine_running" ] && wine_stop
    if [ "${INTEROP_KEEP:-0}" = 1 ]; then
        echo "# the run's folder: $work"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
failed=0
results=()

# free_ports N: N loopback ports free at this moment, one a line; held
# together while they are chosen, so that they differ.
free_ports() {
    python3 -c '
import socket, sys
held = []
for _ in range(int(sys.argv[1])):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    held.append(s)
for s in held:
    print(s.getsockname()[1])
' "$1"
}

# started NAME PID LOG PORT: waits until PID listens on PORT (it has read
# its configuration and opened its ports), else prints LOG and fails.
started() {
    local name="$1" pid="$2" log="$3" port="$4"
    for _ in $(seq 200); do
        if ! kill -0 "$pid" 2>/dev/null; then
            break
        fi
        # A connection accepted on the last port it opens.
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            return 0
        fi
        sleep 0.05
    done
    cat "$log" >&2
    echo "interop_test: $name did not start" >&2
    return 1
}

# --- the ports, the certificates and the stand-in world ---------------------

mapfile -t ports < <(free_ports 30)
next_port=0
take() { printf -v "$1" '%s' "${ports[next_port]}"; next_port=$((next_port + 1)); }

take aia_port
certs="$work/certs"
"$root/tests/support/make_certs.sh" --interop "http://127.0.0.1:$aia_port/int.der" "$certs" || exit 1

# The real program is built for the real interface host, which the world
# must then name in what it signs.
start_world "$native" "$work/world.err" --interface mixi.3gokushi.jp || exit 1
pids+=("$world_pid")
world_platform="${VILLAGE_WATCH_PLATFORM_HOST##*:}"
world_world="${VILLAGE_WATCH_GAME_WORLD_HOST##*:}"
world_proxy="$(sed -n 's/.* proxy=127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/world.err.out")"
unset VILLAGE_WATCH_PLATFORM_HOST VILLAGE_WATCH_GAME_WORLD_HOST

# --- nginx -------------------------------------------------------------------

for front in rsa tls13 ecdsa aia; do
    for service in platform proxy world; do take "nginx_${front}_$service"; done
done
take nginx_bare
take nginx_h2c

mkdir -p "$work/nginx"
# nginx_front NAME PROTOCOLS CERTIFICATE KEY: the three services of the
# world behind TLS; the application page names the TLS front of the gadget
# proxy instead of the world's own plain one.
nginx_front() {
    local name="$1" protocols="$2" certificate="$3" key="$4" service target listen
    for service in platform proxy world; do
        target="world_$service" listen="nginx_${name}_$service"
        cat <<CONF
    server {
        listen 127.0.0.1:${!listen} ssl;
        ssl_certificate $certificate;
        ssl_certificate_key $key;
        ssl_protocols $protocols;
        location / {
            proxy_pass http://127.0.0.1:${!target};
CONF
        [ "$service" = platform ] && cat <<CONF
            sub_filter 'http://127.0.0.1:$world_proxy/' 'https://127.0.0.1:$(v="nginx_${name}_proxy"; echo "${!v}")/';
CONF
        echo "        }"
        echo "    }"
    done
}
{
    [ "$(id -u)" -eq 0 ] && echo "user root;"
    cat <<CONF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 64; }
http {
    access_log $work/nginx/access.log;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    proxy_set_header Accept-Encoding "";
    server {
        listen 127.0.0.1:$aia_port;
        location = /int.der {
            default_type application/pkix-cert;
            alias $certs/intermediate.der;
        }
    }
    server {
        listen 127.0.0.1:$nginx_bare ssl;
        ssl_certificate $certs/issued-bare.pem;
        ssl_certificate_key $certs/issued-bare.key;
        location / { proxy_pass http://127.0.0.1:$world_platform; }
    }
    server {
        listen 127.0.0.1:$nginx_h2c http2;
        location / { proxy_pass http://127.0.0.1:$world_platform; }
    }
CONF
    nginx_front rsa "TLSv1.2 TLSv1.3" "$certs/server.pem" "$certs/server.key"
    nginx_front tls13 "TLSv1.3" "$certs/server.pem" "$certs/server.key"
    nginx_front ecdsa "TLSv1.2" "$certs/ecdsa.pem" "$certs/ecdsa.key"
    nginx_front aia "TLSv1.2 TLSv1.3" "$certs/issued.pem" "$certs/issued.key"
    echo "}"
} >"$work/nginx/nginx.conf"
nginx -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" \
    >"$work/nginx/out" 2>&1 &
pids+=("$!")
started nginx "$!" "$work/nginx/out" "$nginx_aia_world" || exit 1

# --- apache2 -----------------------------------------------------------------

for site in platform cookie proxy world sign-in-301 sign-in-403 sign-in-503 \
    village-301 village-403 village-503 village-renegotiates; do
    take "apache_${site//-/_}"
done
modules=/usr/lib/apache2/modules
mkdir -p "$work/apache/cgi"
# The sign-in of a web application that replaces its cookie: the session
# cookie deleted, then the one the world's platform gave.
cat >"$work/apache/cgi/login.cgi" <<CGI
#!/bin/sh
body="\$(head -c "\${CONTENT_LENGTH:-0}")"
answer="\$(printf '%s' "\$body" | curl -s -D - -o /dev/null --data-binary @- \\
    -H 'Content-Type: application/x-www-form-urlencoded' http://127.0.0.1:$world_platform/login.pl | tr -d '\\r')"
echo "Status: \$(printf '%s\\n' "\$answer" | sed -n '1s/^HTTP\\/[0-9.]* //p')"
echo "Set-Cookie: BF_SESSION=deleted; Max-Age=0; path=/"
printf '%s\\n' "\$answer" | grep -i '^\\(set-cookie\\|location\\):'
echo "Content-Type: text/html"
echo
echo '<a href="/home.pl">home</a>'
CGI
chmod 755 "$work/apache/cgi" "$work/apache/cgi/login.cgi"
apache_user="$(id -un)"
[ "$(id -u)" -eq 0 ] && apache_user=www-data
apache_site() { # PORT TARGET RULES...: a TLS site passing what its rules leave to TARGET
    local port="$1" target="$2"
    shift 2
    echo "<VirtualHost 127.0.0.1:$port>"
    echo "    SSLEngine on"
    echo "    SSLCertificateFile $certs/server.pem"
    echo "    SSLCertificateKeyFile $certs/server.key"
    echo "    RewriteEngine on"
    printf '    %s\n' "$@"
    echo "    RewriteRule ^/(.*)\$ http://127.0.0.1:$target/\$1 [P]"
    echo "</VirtualHost>"
}
rewrite_frame="AddOutputFilterByType SUBSTITUTE text/html
    Substitute \"s|http://127.0.0.1:$world_proxy/|https://127.0.0.1:$apache_proxy/|\""
{
    cat <<CONF
ServerRoot $work/apache
ServerName 127.0.0.1
PidFile $work/apache/apache.pid
ErrorLog $work/apache/error.log
LogLevel warn
DefaultRuntimeDir $work/apache
Mutex file:$work/apache default
User $apache_user
Group $(id -gn "$apache_user")
StartServers 2
MaxRequestWorkers 16
LoadModule mpm_prefork_module $modules/mod_mpm_prefork.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule alias_module $modules/mod_alias.so
LoadModule cgi_module $modules/mod_cgi.so
LoadModule filter_module $modules/mod_filter.so
LoadModule substitute_module $modules/mod_substitute.so
LoadModule rewrite_module $modules/mod_rewrite.so
LoadModule proxy_module $modules/mod_proxy.so
LoadModule proxy_http_module $modules/mod_proxy_http.so
LoadModule socache_shmcb_module $modules/mod_socache_shmcb.so
LoadModule ssl_module $modules/mod_ssl.so
SSLSessionCache shmcb:$work/apache/ssl_cache(512000)
<Directory $work/apache/cgi>
    Options +ExecCGI
    Require all granted
</Directory>
CONF
    for site in platform cookie proxy world sign-in-301 sign-in-403 sign-in-503 \
        village-301 village-403 village-503 village-renegotiates; do
        v="apache_${site//-/_}"
        echo "Listen 127.0.0.1:${!v}"
    done
    apache_site "$apache_platform" "$world_platform" "$rewrite_frame"
    apache_site "$apache_cookie" "$world_platform" "$rewrite_frame" \
        "ScriptAlias /login.pl $work/apache/cgi/login.cgi" 'RewriteRule ^/login\.pl$ - [L]'
    apache_site "$apache_proxy" "$world_proxy"
    apache_site "$apache_world" "$world_world"
    apache_site "$apache_sign_in_301" "$world_platform" \
        'RewriteRule ^/login\.pl$ https://mixi9.example.test/login.pl [R=301,L]'
    apache_site "$apache_sign_in_403" "$world_platform" 'RewriteRule ^/login\.pl$ - [F]'
    apache_site "$apache_sign_in_503" "$world_platform" 'RewriteRule ^/login\.pl$ - [R=503,L]'
    apache_site "$apache_village_301" "$world_world" \
        'RewriteRule ^/village\.php$ https://m9.example.test/village.php [R=301,L]'
    apache_site "$apache_village_403" "$world_world" 'RewriteRule ^/village\.php$ - [F]'
    apache_site "$apache_village_503" "$world_world" 'RewriteRule ^/village\.php$ - [R=503,L]'
    # A client certificate asked for on one place only: over TLS 1.2 the
    # server renegotiates once it has read the request.
    apache_site "$apache_village_renegotiates" "$world_world" "SSLProtocol -all +TLSv1.2" \
        "SSLCACertificateFile $certs/ca.pem" \
        '<Location /village.php>' '    SSLVerifyClient require' '</Location>'
} >"$work/apache/apache2.conf"
# In a session of its own: on its way out it signals its whole process
# group, which would otherwise hold this script and whoever started it.
setsid apache2 -f "$work/apache/apache2.conf" -DFOREGROUND >"$work/apache/out" 2>&1 &
pids+=("$!")
started apache2 "$!" "$work/apache/error.log" "$apache_village_renegotiates" || exit 1

# --- haproxy -----------------------------------------------------------------

take haproxy_h2
mkdir -p "$work/haproxy"
cat >"$work/haproxy/haproxy.cfg" <<CONF
defaults
    mode http
    timeout connect 10s
    timeout client 30s
    timeout server 30s
frontend h2_only
    bind 127.0.0.1:$haproxy_h2 ssl crt $certs/server-full.pem alpn h2 proto h2
    default_backend platform
backend platform
    server platform 127.0.0.1:$world_platform
CONF
haproxy -db -f "$work/haproxy/haproxy.cfg" >"$work/haproxy/out" 2>&1 &
pids+=("$!")
started haproxy "$!" "$work/haproxy/out" "$haproxy_h2" || exit 1

# --- stunnel4 ----------------------------------------------------------------

take stunnel_port
mkdir -p "$work/stunnel"
cat >"$work/stunnel/stunnel.conf" <<CONF
foreground = yes
pid =
output = $work/stunnel/log
[h2c]
accept = 127.0.0.1:$stunnel_port
connect = 127.0.0.1:$nginx_h2c
cert = $certs/server.pem
key = $certs/server.key
CONF
stunnel4 "$work/stunnel/stunnel.conf" >"$work/stunnel/out" 2>&1 &
pids+=("$!")
started stunnel4 "$!" "$work/stunnel/out" "$stunnel_port" || exit 1

# --- tinyproxy ---------------------------------------------------------------

take tinyproxy_port
mkdir -p "$work/tinyproxy"
cat >"$work/tinyproxy/tinyproxy.conf" <<CONF
Port $tinyproxy_port
Listen 127.0.0.1
Timeout 30
Allow 127.0.0.1
MaxClients 20
LogFile "$work/tinyproxy/log"
LogLevel Connect
PidFile "$work/tinyproxy/pid"
CONF
[ "$(id -u)" -eq 0 ] && echo "User root" >>"$work/tinyproxy/tinyproxy.conf"
tinyproxy -d -c "$work/tinyproxy/tinyproxy.conf" >"$work/tinyproxy/out" 2>&1 &
pids+=("$!")
started tinyproxy "$!" "$work/tinyproxy/out" "$tinyproxy_port" || exit 1

# The one that refuses: without credentials it asks for them (407), with
# them it turns down a CONNECT to any port but 443 (403).
take tinyproxy_refusing_port
mkdir -p "$work/tinyproxy-refusing"
sed -e "s/^Port .*/Port $tinyproxy_refusing_port/" -e "s|$work/tinyproxy/|$work/tinyproxy-refusing/|" \
    "$work/tinyproxy/tinyproxy.conf" >"$work/tinyproxy-refusing/tinyproxy.conf"
printf 'ConnectPort 443\nBasicAuth watcher pr0xy-secret\n' >>"$work/tinyproxy-refusing/tinyproxy.conf"
tinyproxy -d -c "$work/tinyproxy-refusing/tinyproxy.conf" >"$work/tinyproxy-refusing/out" 2>&1 &
pids+=("$!")
started tinyproxy "$!" "$work/tinyproxy-refusing/out" "$tinyproxy_refusing_port" || exit 1

# --- the runs ----------------------------------------------------------------

if [ "$with_wine" = 1 ]; then
    wine_start "$windows" || exit 1
    wine_running=1
fi
mkdir -p "$work/runs"

# The progress lines of a run that worked: both sign-ins, then the pause.
# Over HTTPS the cookie lines are those the store sends back, every cookie
# of each sign-in in the browser's form.
reference_progress=$'# mixi ssid: BF_SESSION=***; BF_STAMP=***\n# 3gokushi ssid: tmp=***; SSID=***\n# interval =  0'

# describe OUT ERR: "works" for three report lines with all five amounts
# after the progress lines of a whole sign-in, with the first line of
# standard error, if any, after it; else the first line that is not the
# proxy's start line, the cause. The Windows program ends its lines with
# CR LF.
describe() {
    local out="$1" err="$2" full progress first cause
    full="$(tr -d '\r' <"$out" | grep -cE $'^[0-9]+(\t[0-9]+){5}\t$')"
    progress="$(tr -d '\r' <"$out" | grep '^#')"
    first="$(head -n 1 "$err" | tr -d '\r')"
    cause="$(tr -d '\r' <"$err" | grep -v '^using the proxy ' | head -n 1)"
    if [ "$full" -ge 3 ] && [ "$progress" = "$reference_progress" ]; then
        echo "works${first:+ (stderr: $first)}"
    elif [ -n "$cause" ]; then
        echo "$cause"
    else
        echo "no cause on standard error; standard output ends: $(tail -n 1 "$out" | tr -d '\r')"
    fi
}

# connects_to PORTS...: the count of CONNECT requests the proxy logged for
# each port, separated by blanks.
connects_to() {
    local port counts=()
    for port in "$@"; do
        counts+=("$(grep -c "Request (file descriptor [0-9]*): CONNECT 127\.0\.0\.1:$port " \
            "$work/tinyproxy/log")")
    done
    echo "${counts[*]}"
}

# run NAME BUILD [VAR=VALUE...] -- OPTIONS...: runs the watcher of BUILD
# (native, or wine for the Windows program) with the variables in its
# environment and OPTIONS, polling back to back, until it has written three
# report lines or ended; stops it and sets outcome.
run() {
    local name="$1" which="$2" variables=() program=() pid
    shift 2
    while [ "$1" != "--" ]; do variables+=("$1"); shift; done
    shift
    if [ "$which" = wine ]; then
        program=(wine "$windows/village-watch.exe")
    else
        program=("$native/village-watch")
    fi
    local out="$work/runs/$name.$which.out" err="$work/runs/$name.$which.err" attempt ended status
    for attempt in 1 2; do
        env "${variables[@]}" "${program[@]}" "$@" watcher@example.com 's3cret pass' 0 \
            </dev/null >"$out" 2>"$err" &
        pid=$!
        ended=""
        # A bound for a run that hangs; the outcome is read from the lines.
        for _ in $(seq 1200); do
            [ "$(grep -c $'^[0-9]' "$out")" -ge 3 ] && break
            kill -0 "$pid" 2>/dev/null || { ended=1; break; }
            sleep 0.1
        done
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        status=$?
        # Wine now and then ends a process before the program has run (see
        # tests/support/wine_run): the watcher always writes something.
        if [ "$which" = wine ] && [ "$attempt" = 1 ] && [ -n "$ended" ] && [ "$status" -ne 0 ] &&
            [ ! -s "$out" ] && [ ! -s "$err" ]; then
            echo "# $name ($which): Wine ended the program with status $status before it wrote anything; once more"
            continue
        fi
        break
    done
    outcome="$(describe "$out" "$err")"
}

# check NAME BUILDS EXPECTED [VAR=VALUE...] -- OPTIONS...: runs the case
# with each build of BUILDS ("native", "native wine") and compares the
# outcome with EXPECTED, a pattern of bash's [[ == ]] (* for any text).
# With a proxy, also that the proxy carried the connections to the three
# services.
check() {
    local name="$1" builds="$2" expected="$3" which before after
    shift 3
    if [ -n "$only" ] && ! grep -q -- "$only" <<<"$name"; then
        return 0
    fi
    for which in $builds; do
        [ "$which" = wine ] && [ "$with_wine" != 1 ] && continue
        before="$(connects_to "${proxied[@]}")"
        run "$name" "$which" "$@"
        after="$(connects_to "${proxied[@]}")"
        if [ -n "${through_proxy:-}" ]; then
            local b a through=1
            read -r -a b <<<"$before"
            read -r -a a <<<"$after"
            for i in "${!a[@]}"; do [ "${a[i]}" -gt "${b[i]}" ] || through=""; done
            if [ -n "$through" ]; then
                outcome+="; through the proxy"
            else
                outcome+="; not through the proxy"
            fi
        fi
        local verdict=passed
        # shellcheck disable=SC2053
        if [[ "$outcome" != $expected ]]; then
            verdict=FAILED
            failed=1
        fi
        echo "# $name ($which): $outcome"
        [ "$verdict" = FAILED ] && echo "FAILED: $name ($which): expected $expected" >&2
        results+=("$verdict|$name|$which|$outcome")
    done
}

ca=(--ca-file "$certs/ca.pem")
at() { echo "--platform https://127.0.0.1:$1 --world https://127.0.0.1:$2"; }
proxied=()
through_proxy=""

# shellcheck disable=SC2046
{
    check nginx-tls12-tls13 "native wine" "works" -- "${ca[@]}" $(at "$nginx_rsa_platform" "$nginx_rsa_world")
    check nginx-tls13-only "native" "works" -- "${ca[@]}" $(at "$nginx_tls13_platform" "$nginx_tls13_world")
    # Wine's Schannel knows no TLS 1.3 (Windows has it from 10 1809 / Server
    # 2019 on, which the program asks for first).
    check nginx-tls13-only "wine" "platform sign-in at 127.0.0.1:$nginx_tls13_platform: TLS handshake failed" \
        -- "${ca[@]}" $(at "$nginx_tls13_platform" "$nginx_tls13_world")
    check nginx-ecdsa-tls12 "native" "works" -- "${ca[@]}" $(at "$nginx_ecdsa_platform" "$nginx_ecdsa_world")
    check nginx-leaf-alone-aia "native wine" "works" -- "${ca[@]}" $(at "$nginx_aia_platform" "$nginx_aia_world")
    # A leaf that names no issuer's address: both builds name the issuer it
    # lacks.
    check nginx-leaf-alone-no-address "native wine" \
        "platform sign-in at 127.0.0.1:$nginx_bare: the server sent no certificate for its issuer CN=village-watch test intermediate, O=village-watch tests" \
        -- "${ca[@]}" $(at "$nginx_bare" "$nginx_bare")

    check apache-cookie-deleted-then-set "native" "works" -- "${ca[@]}" $(at "$apache_cookie" "$apache_world")
    for status in 403:Forbidden "503:Service Unavailable"; do
        check "apache-sign-in-${status%%:*}" "native" \
            "platform sign-in at 127.0.0.1:$(v="apache_sign_in_${status%%:*}"; echo "${!v}"): answered ${status%%:*} ${status#*:}" \
            -- "${ca[@]}" $(at "$(v="apache_sign_in_${status%%:*}"; echo "${!v}")" "$apache_world")
        check "apache-village-${status%%:*}" "native" \
            "village page at 127.0.0.1:$(v="apache_village_${status%%:*}"; echo "${!v}"): answered ${status%%:*} ${status#*:}" \
            -- "${ca[@]}" $(at "$apache_platform" "$(v="apache_village_${status%%:*}"; echo "${!v}")")
    done
    check apache-sign-in-301 "native" \
        "platform sign-in at 127.0.0.1:$apache_sign_in_301: answered 301 Moved Permanently*https://mixi9.example.test/login.pl*--platform mixi9.example.test*" \
        -- "${ca[@]}" $(at "$apache_sign_in_301" "$apache_world")
    check apache-village-301 "native" \
        "village page at 127.0.0.1:$apache_village_301: answered 301 Moved Permanently*https://m9.example.test/village.php*--world m9.example.test*" \
        -- "${ca[@]}" $(at "$apache_platform" "$apache_village_301")
    check apache-village-renegotiates "native" \
        "village page at 127.0.0.1:$apache_village_renegotiates: the server asked to renegotiate TLS, which this program refuses" \
        -- "${ca[@]}" $(at "$apache_platform" "$apache_village_renegotiates")

    check haproxy-h2-only "native wine" \
        "platform sign-in at 127.0.0.1:$haproxy_h2: the connection closed before the response head" \
        -- "${ca[@]}" $(at "$haproxy_h2" "$haproxy_h2")
    check stunnel-nginx-h2c "native wine" \
        "platform sign-in at 127.0.0.1:$stunnel_port: the server speaks HTTP/2 only" \
        -- "${ca[@]}" $(at "$stunnel_port" "$stunnel_port")

    proxied=("$nginx_rsa_platform" "$nginx_rsa_proxy" "$nginx_rsa_world")
    through_proxy=1
    # The proxy's log is read right: it holds the CONNECT of curl's request.
    if [ -z "$only" ] || grep -q -- "$only" <<<"tinyproxy"; then
        before="$(connects_to "$nginx_rsa_platform")"
        curl -s -o /dev/null --cacert "$certs/ca.pem" -x "http://127.0.0.1:$tinyproxy_port" \
            "https://127.0.0.1:$nginx_rsa_platform/login.pl"
        [ "$(connects_to "$nginx_rsa_platform")" -gt "$before" ] ||
            { echo "FAILED: the proxy's log holds no CONNECT of curl's request" >&2; failed=1; }
    fi
    # The start line names the proxy, where it was read, and both hosts;
    # every service's connection went through the proxy's CONNECT.
    for source in --proxy https_proxy; do
        served="the platform 127.0.0.1:$nginx_rsa_platform and the world 127.0.0.1:$nginx_rsa_world"
        line="using the proxy http://127.0.0.1:$tinyproxy_port (from $source) for $served"
        if [ "$source" = --proxy ]; then
            check tinyproxy-option "native wine" "works (stderr: $line); through the proxy" \
                -- --proxy "http://127.0.0.1:$tinyproxy_port" "${ca[@]}" $(at "$nginx_rsa_platform" "$nginx_rsa_world")
        else
            check tinyproxy-https_proxy "native wine" "works (stderr: $line); through the proxy" \
                "https_proxy=http://127.0.0.1:$tinyproxy_port" \
                -- "${ca[@]}" $(at "$nginx_rsa_platform" "$nginx_rsa_world")
        fi
    done
    proxied=()
    through_proxy=""

    # A proxy that turns the CONNECT down is named, with its answer; its
    # credentials are never shown.
    refusing="127.0.0.1:$tinyproxy_refusing_port"
    check tinyproxy-connect-refused "native wine" \
        "platform sign-in at 127.0.0.1:$nginx_rsa_platform: the proxy $refusing refused to connect: answered 403 Access violation" \
        -- --proxy "http://watcher:pr0xy-secret@$refusing" "${ca[@]}" $(at "$nginx_rsa_platform" "$nginx_rsa_world")
    check tinyproxy-wants-credentials "native" \
        "platform sign-in at 127.0.0.1:$nginx_rsa_platform: the proxy $refusing wants credentials: answered 407 Proxy Authentication Required (give them as http://USER:PASSWORD@$refusing)" \
        -- --proxy "http://$refusing" "${ca[@]}" $(at "$nginx_rsa_platform" "$nginx_rsa_world")
    if grep -l pr0xy-secret "$work"/runs/* 2>/dev/null; then
        echo "FAILED: the proxy's password was shown (in the files above)" >&2
        failed=1
    fi
}

echo "# interop: result | case | build | outcome"
printf '%s\n' "${results[@]}" | sed 's/^/#   /; s/|/ | /g'
[ ${#results[@]} -gt 0 ] || { echo "FAILED: no case matches INTEROP_CASE=$only" >&2; failed=1; }
[ "$failed" -eq 0 ] && echo "interop_test: passed"
exit "$failed"
