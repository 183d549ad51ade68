# Shared by the scripts: installs the Debian packages that are missing.
# shellcheck shell=bash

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

# Packages the native build and its tests need.
native_packages=(g++ cmake make libgtest-dev libboost1.81-dev libbenchmark-dev gnuplot-nox)

# build_for_world BUILD_DIR: builds the stand-in world and the watcher for
# its default ports (23801-23804).
build_for_world() {
    cmake -S "$(dirname "${BASH_SOURCE[0]}")/.." -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DSANDBOX_PLATFORM_PORT=23801 -DSANDBOX_PROXY_PORT=23802 -DSANDBOX_WORLD_PORT=23803 \
        -DSANDBOX_INTERFACE_HOST=127.0.0.1:23804 >/dev/null
    cmake --build "$1" -j "$(nproc)" --target sandbox village-watch-sandbox >/dev/null
}

# start_world BUILD_DIR LOG: starts the stand-in world in the background,
# sets world_pid and waits until it listens.
start_world() {
    "$1/sandbox/sandbox" >"$2" 2>&1 &
    world_pid=$!
    for _ in $(seq 100); do
        grep -q "ready" "$2" 2>/dev/null && return 0
        kill -0 "$world_pid" 2>/dev/null || break
        sleep 0.1
    done
    cat "$2" >&2
    return 1
}
