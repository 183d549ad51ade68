# The Windows side: a cross build with mingw-w64 whose tests run under Wine.
# shellcheck shell=bash

windows_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The 64-bit Wine alone runs the 64-bit test programs, so no i386
# architecture is needed. googletest is the source package the cross build
# compiles GoogleTest from. Read by scripts/test.
# shellcheck disable=SC2034
windows_packages=(g++-mingw-w64-x86-64-posix wine wine64 googletest cmake make libboost1.81-dev unzip)

# windows_build BUILD_DIR [CMAKE_ARGS...]: configures and builds the cross
# tree; the arguments go to the configure step as they are.
windows_build() {
    local build="${1:?usage: windows_build BUILD_DIR [CMAKE_ARGS...]}"
    shift
    echo "# Windows cross build in $build"
    cmake -S "$windows_root" -B "$build" \
        -DCMAKE_TOOLCHAIN_FILE="$windows_root/cmake/mingw-w64.cmake" "$@" >/dev/null || return 1
    cmake --build "$build" -j "$(nproc)"
}

# wine_start BUILD_DIR: in a subshell of the caller, sets up Wine for the
# cross tree's prefix and starts one wineserver with Wine's own services.
wine_start() {
    local build="$1" prefix
    prefix="$(sed -n 's/^WINE_PREFIX:PATH=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"
    if [ -z "$prefix" ]; then
        echo "$build is not a cross tree with Wine (see windows_build)" >&2
        return 1
    fi
    # No debug chatter, no window, and no offer to install Mono or Gecko: a
    # dialog nobody can answer would hold the run.
    export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
    unset DISPLAY WAYLAND_DISPLAY

    # Every "wine" of the caller and of the programs it starts runs with the
    # addresses left unrandomized: a randomized heap now and then takes the
    # place Wine needs for the page it shares with its server, and the
    # process ends at once, without a word (see tests/support/wine_run).
    local real_wine bin
    real_wine="$(sed -n 's/^WINE_PROGRAM:FILEPATH=//p' "$build/CMakeCache.txt")"
    [ -n "$real_wine" ] || real_wine=/usr/bin/wine
    bin="$(cd "$build" && pwd)/wine-bin"
    mkdir -p "$bin"
    printf '#!/bin/sh\nexec setarch -R %s "$@"\n' "$real_wine" >"$bin/wine"
    chmod +x "$bin/wine"
    case ":$PATH:" in
    *":$bin:"*) ;;
    *) export PATH="$bin:$PATH" ;;
    esac

    # One wineserver, with Wine's own services, for the whole run: without
    # it every test program starts them anew and waits seconds for them to
    # go. They are started here, away from ctest's pipes, which they would
    # otherwise hold open. The first start also makes the prefix.
    wineserver -k >/dev/null 2>&1 || true
    mkdir -p "$prefix"
    wineserver -p </dev/null >/dev/null 2>&1
    if ! timeout 300 wineboot </dev/null >"$build/wineboot.log" 2>&1; then
        cat "$build/wineboot.log" >&2
        echo "Wine did not start in the prefix $prefix" >&2
        wineserver -k >/dev/null 2>&1 || true
        return 1
    fi
}

# Ends the server and anything a timed-out test left running in Wine.
wine_stop() {
    wineserver -k >/dev/null 2>&1 || true
}

# windows_test BUILD_DIR [CTEST_ARGS...]: runs the cross tree's tests under
# Wine, in the prefix that tree was configured with. Runs in a subshell, so
# the Wine settings stay out of the caller's environment.
windows_test() (
    build="${1:?usage: windows_test BUILD_DIR [CTEST_ARGS...]}"
    shift
    echo "# Windows tests under Wine in $build"
    wine_start "$build" || exit 1
    status=0
    timeout 1800 ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --timeout 300 "$@" ||
        status=$?
    wine_stop
    exit "$status"
)

# windows_e2e WINDOWS_BUILD NATIVE_BUILD: the native end-to-end tests, run
# against the Windows programs under Wine (the world's watcher, and the
# program built with the defaults, pointed at the world when run), with the
# native program beside them as the reference whose lines they must print;
# the native TLS tests' hostile servers, against the Windows client; and
# their certificate names against the Windows back-end's probe; and the
# pages the Windows programs write (of a report, and of a watch of the
# world), loaded in Chromium.
windows_e2e() (
    build="${1:?usage: windows_e2e WINDOWS_BUILD NATIVE_BUILD}"
    native="${2:?usage: windows_e2e WINDOWS_BUILD NATIVE_BUILD}"
    echo "# the Windows program end to end under Wine"
    wine_start "$build" || exit 1
    status=0
    # The probes run to their end, so they go through wine_run, which starts
    # a program again that Wine ended before it ran; the watchers are read
    # line by line as they run, and go to Wine straight.
    local wine_run="$windows_root/tests/support/wine_run"
    VILLAGE_WATCH_CMD="wine $build/village-watch-sandbox.exe" \
        VILLAGE_WATCH_DEFAULTS_CMD="wine $build/village-watch.exe" \
        VILLAGE_WATCH_REFERENCE="$native/village-watch-sandbox" \
        timeout 600 "$native/tests/e2e_tests" || status=$?
    # The hostile TLS servers of the native tests, each asked by the Windows
    # client. Wine's Schannel offers TLS 1.2 at most (Windows offers 1.3 as
    # well from Windows 11 and Server 2022 on).
    VILLAGE_WATCH_FETCH_CMD="$wine_run $build/tests/fetch_once.exe" VILLAGE_WATCH_CLIENT_TLS12_ONLY=1 \
        timeout 600 "$native/tests/tls_tests" --gtest_filter='tls_servers.*' || status=$?
    echo "# the certificate names of the TLS tests against the Windows back-end"
    VILLAGE_WATCH_TLS_PROBE="$wine_run $build/tests/tls_probe.exe" \
        timeout 600 "$native/tests/tls_tests" --gtest_filter='tls.names*' || status=$?
    echo "# the pages of the Windows programs in Chromium"
    "$windows_root/tests/page_browser_test.sh" "wine $build/village-watch.exe" || status=$?
    "$windows_root/tests/page_browser_test.sh" --world "$native" "wine $build/village-watch-sandbox.exe" || status=$?
    wine_stop
    exit "$status"
)
