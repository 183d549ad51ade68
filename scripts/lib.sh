# Shared by the scripts: installs the Debian packages that are missing.
# shellcheck shell=bash

# help_if_asked SCRIPT ARGS...: with --help or -h first, prints the comment
# at the top of SCRIPT (its own description) and ends the script.
help_if_asked() {
    local script="$1"
    case "${2:-}" in
    --help | -h)
        awk 'NR == 1 && /^#!/ { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$script"
        exit 0 ;;
    esac
}

install_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages: ${missing[*]} (run as root, or install them)" >&2
        return 1
    fi
    echo "# installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# marked_processes MARK: the pids of running processes whose environment
# holds VILLAGE_WATCH_RUN=MARK, one a line. A test run exports its mark, so
# everything it starts carries it, wherever the program lies (a scratch tree
# the README test builds and removes again) and whoever its parent is now.
marked_processes() {
    local pid entry entries
    for pid in /proc/[0-9]*; do
        # Builtins only: a helper process would carry the mark itself.
        { mapfile -d '' entries <"$pid/environ"; } 2>/dev/null || continue
        for entry in "${entries[@]}"; do
            [ "$entry" = "VILLAGE_WATCH_RUN=$1" ] && echo "${pid#/proc/}" && break
        done
    done
    return 0
}

# no_marked_processes MARK: fails, naming them, while processes of the run
# MARK are still running once its tests have ended: a test or script that
# started them did not stop them. They get a second to end.
no_marked_processes() {
    local left="" pid
    for _ in $(seq 20); do
        left="$(marked_processes "$1")"
        [ -z "$left" ] && return 0
        sleep 0.05
    done
    echo "FAILED: processes left running after the tests:" >&2
    for pid in $left; do
        echo "  $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
    done
    return 1
}

# Packages the native build and its tests need.
native_packages=(g++ cmake make libssl-dev openssl libgtest-dev libboost1.81-dev libbenchmark-dev gnuplot-nox)
# What scripts/release needs for the .deb: the program alone, and cpack's
# dependency list.
release_packages=(g++ cmake make libssl-dev dpkg-dev)
# And what the package's test needs: the manual page's checks,
# systemd-analyze, lintian's verdict, the .zip's listing.
package_packages=("${release_packages[@]}" man-db systemd lintian unzip)
# The servers of the interop stage, curl for its CGI sign-in and its check
# of the proxy's log, python3 for its free ports.
interop_packages=(nginx apache2 haproxy stunnel4 tinyproxy curl python3 openssl)
# promtool, which checks the metrics file and tests the example alert rules.
metrics_packages=(prometheus)
# What the package's test on a running systemd needs besides: node_exporter
# to read the metrics, curl to ask it, ss to find its port.
service_packages=(prometheus-node-exporter curl iproute2)
# Headless Chromium, which loads the page of the village in its test.
browser_packages=(chromium)

# build_for_world BUILD_DIR: builds the stand-in world and the watcher for
# it; one build at a time in BUILD_DIR, so that runs started together can
# share the tree.
build_for_world() {
    mkdir -p "$1"
    (
        flock 9
        cmake -S "$(dirname "${BASH_SOURCE[0]}")/.." -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
            cmake --build "$1" -j "$(nproc)" --target sandbox village-watch-sandbox >/dev/null
    ) 9>"$1/.build-lock"
}

# start_world BUILD_DIR LOG [WORLD OPTIONS...]: starts the stand-in world on
# free ports in the background and sets world_pid. Once the world has
# written its ready line, exports the hosts it took for
# village-watch-sandbox and returns 0. The world's standard error goes to
# LOG, its standard output to LOG.out; when it cannot start, its own error is
# printed and the return is 1.
start_world() {
    local build="$1" log="$2" line=""
    shift 2
    "$build/sandbox/sandbox" --platform 0 --proxy 0 --world 0 "$@" >"$log.out" 2>"$log" &
    world_pid=$!
    for _ in $(seq 200); do
        # Only a whole first line counts, and only the ready line's own start.
        if IFS= read -r line <"$log.out" && [[ "$line" == "# sandbox ready "* ]]; then
            VILLAGE_WATCH_PLATFORM_HOST="$(sed -n 's/.* platform=\([^ ]*\).*/\1/p' <<<"$line")"
            VILLAGE_WATCH_GAME_WORLD_HOST="$(sed -n 's/.* world=\([^ ]*\).*/\1/p' <<<"$line")"
            # A plain world names its hosts without a scheme, which to the
            # watcher means HTTPS.
            [[ "$VILLAGE_WATCH_PLATFORM_HOST" == https://* ]] ||
                VILLAGE_WATCH_PLATFORM_HOST="http://$VILLAGE_WATCH_PLATFORM_HOST"
            [[ "$VILLAGE_WATCH_GAME_WORLD_HOST" == https://* ]] ||
                VILLAGE_WATCH_GAME_WORLD_HOST="http://$VILLAGE_WATCH_GAME_WORLD_HOST"
            export VILLAGE_WATCH_PLATFORM_HOST VILLAGE_WATCH_GAME_WORLD_HOST
            return 0
        fi
        kill -0 "$world_pid" 2>/dev/null || break
        sleep 0.05
    done
    { kill "$world_pid" 2>/dev/null; wait "$world_pid" 2>/dev/null; } || true
    world_pid=""
    cat "$log" >&2
    echo "the stand-in world did not start" >&2
    return 1
}
