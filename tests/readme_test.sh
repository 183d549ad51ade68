#!/usr/bin/env bash
# The README's commands as a new user meets them. Every command in an
# indented block is run here, in a scratch copy of the tree, or is named
# below as run by another check; where a command would reach the real
# services it runs against the stand-in world instead, with the world's
# account. A command this script does not know fails the check, so that a
# new one gets its check too.
#
#   tests/readme_test.sh native|windows     (BUILD_DIR as for scripts/test)
#
# native: needs BUILD_DIR/native built; windows: BUILD_DIR/windows too.
set -uo pipefail
part="${1:?usage: tests/readme_test.sh native|windows}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
source "$root/scripts/lib.sh"
source "$root/scripts/windows.sh"
work="$(mktemp -d)"
world_pid=""
cleanup() {
    [ -n "$world_pid" ] && kill "$world_pid" 2>/dev/null && wait "$world_pid" 2>/dev/null
    # The README's own world, should a check have failed before its kill.
    [ -s "$work/hand.pid" ] && kill "$(cat "$work/hand.pid")" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failed=0 ran=0
fail() {
    echo "FAILED: $*" >&2
    failed=1
}

# The commands: indented lines after a blank line or another indented line,
# without their comments; a line that is only a comment continues the one
# above it. Sections other engineers keep are reported, not checked.
awk '
    /^## / { section = substr($0, 4) }
    /^    / && (blank || inside) {
        inside = 1
        line = substr($0, 5)
        sub(/[ \t]+#.*$/, "", line)
        if (line ~ /^[ \t]*#/ || line ~ /^[ \t]*$/) next
        print section "\t" line
        next
    }
    { inside = 0; blank = ($0 ~ /^[ \t]*$/) }
' "$root/README.md" > "$work/commands"

# A scratch copy of the tree as checked out, with what is not committed yet.
mkdir -p "$work/tree"
git -C "$root" ls-files -z --cached --others --exclude-standard |
    (cd "$root" && tar --null -T - -cf -) | tar -xf - -C "$work/tree"

# The stand-in world on free ports, for the commands that would sign in.
start_world "$build/native" "$work/world.log" || exit 1
world_command() { echo "$build/native/village-watch-sandbox"; }
[ "$part" = windows ] && world_command() { echo "wine $build/windows/village-watch-sandbox.exe"; }

# Runs the README's watcher command against the stand-in world: the program
# for the world in its place, the world's account for you@example.com. A
# watcher that polls on is stopped once the report holds LINES lines. Leaves
# the terminal's text (what tee shows) and standard error in the work folder.
run_watcher() { # COMMAND INPUT [LINES]
    local command="$1" input="$2" lines="${3:-}" program pid count
    program="$(world_command)"
    # The stand-in world stands for the real one the README names.
    command="${command/--world m7.3gokushi.jp /}"
    command="${command/build\/village-watch /$program }"
    command="${command/village-watch.exe /$program }"
    command="${command/you@example.com/watcher@example.com}"
    command="${command/\'pass word\'/\'s3cret pass\'}"
    rm -f "$work/tree/village.tsv"
    printf '%s' "$input" >"$work/input"
    # A session of its own, so that the whole pipeline can be stopped.
    (cd "$work/tree" && exec setsid bash -c "$command" <"$work/input" >"$work/terminal" 2>"$work/err") &
    pid=$!
    for _ in $(seq 300); do
        kill -0 "$pid" 2>/dev/null || break
        count="$(grep -c '' "$work/tree/village.tsv" 2>/dev/null)"
        if [ -n "$lines" ] && [ "${count:-0}" -ge "$lines" ]; then
            [ "$(ps -o pgid= -p "$pid" | tr -d ' ')" = "$pid" ] && kill -- -"$pid"
            break
        fi
        sleep 0.1
    done
    wait "$pid" 2>/dev/null
}

# The password file the README's commands name, with the world's account's
# password, as an editor on Windows saves it.
write_password_file() {
    printf '\xef\xbb\xbfs3cret pass\r\n' >"$work/tree/password.txt"
    chmod 600 "$work/tree/password.txt"
}

# Whether this part runs the command it has matched; the other part only
# knows it.
mine() { [ "$part" = "$1" ]; }

check_native() { # COMMAND
    local c="$1" p
    case "$c" in
    "scripts/demo" | "scripts/test" | "scripts/test native" | "scripts/test windows" | \
        "scripts/test interop" | "scripts/test sanitize fuzz")
        mine native || return 0
        # tests/demo_test.sh runs the demo; CI runs scripts/test.
        return 0 ;;
    "scripts/release" | "scripts/release deb" | "scripts/release zip")
        # scripts/test's native and windows stages run it, one part each,
        # and tests/package_test.sh checks what it leaves.
        return 0 ;;
    "apt install "*.deb)
        mine native || return 0
        # Not installed on this machine: the package test installs it in a
        # scratch root. The name must be the one scripts/release gives.
        p="village-watch_$(sed -n 's/^project(village_watch VERSION \([^ ]*\) .*/\1/p' "$root/CMakeLists.txt")_$(dpkg --print-architecture).deb"
        [ "$c" = "apt install ./build/release/out/$p" ] || fail "$c: scripts/release makes build/release/out/$p"
        # scripts/test has made the release before.
        if compgen -G "$build/release/out/village-watch_*.deb" >/dev/null; then
            [ -f "$build/release/out/$p" ] || fail "$c: $build/release/out/ holds $(ls "$build/release/out")"
        fi ;;
    "cmake -S . -B build && cmake --build build -j \"\$(nproc)\" --target village-watch" | \
        "cmake -S . -B build -DGAME_WORLD_HOST=m7.3gokushi.jp -DVILLAGE_WATCH_TESTS=OFF -DVILLAGE_WATCH_BENCH=OFF && cmake --build build -j \"\$(nproc)\"" | \
        "cmake -S . -B build -DVILLAGE_WATCH_TESTS=OFF -DVILLAGE_WATCH_BENCH=OFF && cmake --build build -j \"\$(nproc)\"" | \
        "cmake -S . -B build -DVILLAGE_WATCH_TESTS=ON -DVILLAGE_WATCH_BENCH=ON && cmake --build build -j \"\$(nproc)\"")
        mine native || return 0
        (cd "$work/tree" && bash -c "$c") >"$work/out" 2>&1 ||
            fail "$c: $(tail -n 20 "$work/out")"
        [ -x "$work/tree/build/village-watch" ] || fail "$c gives no build/village-watch" ;;
    "build/village-watch you@example.com | tee village.tsv" | \
        "build/village-watch --world m7.3gokushi.jp you@example.com | tee village.tsv")
        mine native || return 0
        run_watcher "$c" $'wrong\n'
        [ "$(cat "$work/terminal")" = "# Ppasswd: Error: login failed." ] ||
            fail "$c shows: $(cat "$work/terminal")"
        cmp -s "$work/terminal" "$work/tree/village.tsv" || fail "$c: village.tsv differs"
        grep -q "^platform sign-in at .*: the response set no session cookie (wrong address or password?)$" \
            "$work/err" || fail "$c: no cause on standard error: $(cat "$work/err")" ;;
    "build/village-watch you@example.com 'pass word' 60 | tee village.tsv")
        mine native || return 0
        run_watcher "$c" "" 4
        [ "$(grep -c . "$work/tree/village.tsv")" = 4 ] && [ "$(tail -n 1 "$work/tree/village.tsv" | tr -cd '\t' | wc -c)" = 6 ] ||
            fail "$c keeps: $(cat "$work/tree/village.tsv")" ;;
    "build/village-watch --password-file password.txt you@example.com | tee village.tsv")
        mine native || return 0
        write_password_file
        run_watcher "$c" "" 4
        [ "$(grep -c . "$work/tree/village.tsv")" = 4 ] && [ "$(tail -n 1 "$work/tree/village.tsv" | tr -cd '\t' | wc -c)" = 6 ] ||
            fail "$c keeps: $(cat "$work/tree/village.tsv") $(cat "$work/err")" ;;
    "cmake --install build")
        mine native || return 0
        # Into a folder of the test's own, not the machine's /usr/local.
        (cd "$work/tree" && DESTDIR="$work/dest" $c) >"$work/out" 2>&1 || fail "$c: $(cat "$work/out")"
        for p in bin/village-watch share/man/man1/village-watch.1.gz lib/systemd/system/village-watch.service \
            lib/systemd/system/village-watch@.service share/village-watch/village-watch.gp \
            share/doc/village-watch/examples/village-watch.logrotate \
            share/doc/village-watch/examples/village-watch.conf; do
            [ -f "$work/dest/usr/local/$p" ] || fail "$c installs no $p"
        done ;;
    "build/village-watch --help")
        mine native || return 0
        (cd "$work/tree" && $c) >"$work/out" 2>&1 && grep -q "| tee village.tsv$" "$work/out" ||
            fail "$c: $(cat "$work/out")" ;;
    "build/village-watch --version")
        mine native || return 0
        (cd "$work/tree" && $c) >"$work/out" 2>&1 && grep -qx "game world host: m7.3gokushi.jp" "$work/out" ||
            fail "$c: $(cat "$work/out")" ;;
    "gnuplot -e \"report='village.tsv'; offset=9*3600; zone='JST'\" docs/village-watch.gp")
        mine native || return 0
        printf '# interval =  30\n1765000000\t1\t2\t3\t4\t5\t\n1765000030\t2\t3\t4\t5\t5\t\n' >"$work/tree/village.tsv"
        rm -f "$work/tree/village.png"
        (cd "$work/tree" && bash -c "$c") >"$work/out" 2>&1 && [ -s "$work/tree/village.png" ] ||
            fail "$c: $(cat "$work/out")" ;;
    "build/village-watch --world m7.3gokushi.jp --from-report village.tsv")
        mine native || return 0
        printf '# interval =  30\n1765000000\t1\t2\t3\t4\t5\t\n1765000030\t2\t3\t4\t5\t5\t\n' >"$work/tree/village.tsv"
        rm -f "$work/tree/village.html"
        (cd "$work/tree" && $c) >"$work/out" 2>&1 && [ "$(cat "$work/out")" = village.html ] &&
            grep -q "<strong>m7.3gokushi.jp</strong>" "$work/tree/village.html" ||
            fail "$c: $(cat "$work/out")" ;;
    "scripts/plot village.tsv")
        mine native || return 0
        (cd "$work/tree" && $c) >"$work/out" 2>&1 && [ -s "$work/tree/village.png" ] ||
            fail "$c: $(cat "$work/out")" ;;
    "cmake -S . -B build -DVILLAGE_WATCH_TESTS=ON && cmake --build build -j \"\$(nproc)\" --target sandbox village-watch-sandbox village-watch")
        mine native || return 0
        (cd "$work/tree" && bash -c "$c") >"$work/out" 2>&1 ||
            fail "$c: $(tail -n 20 "$work/out")" ;;
    "tests/support/make_certs.sh build/certs")
        mine native || return 0
        (cd "$work/tree" && $c) >"$work/out" 2>&1 ||
            fail "$c: $(cat "$work/out")"
        for p in ca.pem server.pem server.key; do
            [ -s "$work/tree/build/certs/$p" ] || fail "$c makes no $p"
        done ;;
    "build/sandbox/sandbox & sleep 1" | \
        "build/sandbox/sandbox --tls build/certs/server.pem build/certs/server.key & sleep 1")
        mine native || return 0
        # The world of the tests runs on free ports; the README's on its
        # defaults, which another run may hold: this one takes free ones too.
        # The world alone in the background, so that $! is its own pid and
        # not that of a shell around it.
        (cd "$work/tree" || exit 1
            ${c% & sleep 1} --platform 0 --proxy 0 --world 0 >"$work/hand.out" 2>&1 &
            echo $! >"$work/hand.pid"; sleep 1)
        grep -q "^# sandbox ready " "$work/hand.out" || fail "$c: $(cat "$work/hand.out")" ;;
    "build/village-watch --platform https://127.0.0.1:23801 --world https://127.0.0.1:23803 --ca-file build/certs/ca.pem watcher@example.com 's3cret pass' -1")
        mine native || return 0
        # The world's ports in place of its defaults; it names them with
        # https:// when it serves over TLS.
        p="$(head -n 1 "$work/hand.out")"
        c="${c/https:\/\/127.0.0.1:23801/$(sed 's/.* platform=\([^ ]*\).*/\1/' <<<"$p")}"
        c="${c/https:\/\/127.0.0.1:23803/$(sed 's/.* world=\([^ ]*\).*/\1/' <<<"$p")}"
        [[ "$p" == *" platform=https://127.0.0.1:"*" world=https://127.0.0.1:"* ]] ||
            { fail "$c: the world's ready line names no HTTPS ports: $p"; return 0; }
        (cd "$work/tree" && bash -c "$c") >"$work/out" 2>"$work/err" &&
            [ "$(grep -vc '^#' "$work/out")" = 1 ] && ! grep -q '?' "$work/out" &&
            [ "$(grep -v '^#' "$work/out" | tr -cd '\t' | wc -c)" = 6 ] && [ ! -s "$work/err" ] ||
            fail "$c: $(cat "$work/out" "$work/err")" ;;
    "build/village-watch-sandbox watcher@example.com 's3cret pass' -1")
        mine native || return 0
        p="$(head -n 1 "$work/hand.out")"
        (cd "$work/tree" &&
            VILLAGE_WATCH_PLATFORM_HOST="http://$(sed 's/.* platform=\([^ ]*\).*/\1/' <<<"$p")" \
            VILLAGE_WATCH_GAME_WORLD_HOST="http://$(sed 's/.* world=\([^ ]*\).*/\1/' <<<"$p")" \
            bash -c "$c") >"$work/out" 2>"$work/err"
        # Standard error says the password went over plain HTTP, to the world.
        [ "$(grep -vc '^#' "$work/out")" = 1 ] && ! grep -q '?' "$work/out" &&
            grep -q "^the password goes over plain HTTP to 127.0.0.1:" "$work/err" ||
            fail "$c: $(cat "$work/out" "$work/err")" ;;
    "kill %1")
        mine native || return 0
        kill "$(cat "$work/hand.pid")" 2>/dev/null || fail "$c: the world had ended" ;;
    "scripts/long-run 10000")
        mine native || return 0
        # The same script for fewer polls.
        BUILD_DIR="$build" "$root/scripts/long-run" 300 >"$work/out" 2>&1 || fail "scripts/long-run 300: $(cat "$work/out")" ;;
    *) return 1 ;;
    esac
    return 0
}

check_windows() { # COMMAND
    local c="$1" package
    case "$c" in
    "apt-get install g++-mingw-w64-x86-64-posix cmake make libboost1.81-dev googletest")
        mine windows || return 0
        # The packages scripts/test installs for the Windows stage.
        for package in ${c#apt-get install }; do
            [[ " ${windows_packages[*]} " == *" $package "* ]] || fail "$c: $package not in windows_packages"
        done ;;
    "cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake" | \
        "cmake --build build/windows -j \"\$(nproc)\" --target village-watch")
        mine windows || return 0
        (cd "$work/tree" && bash -c "$c") >"$work/out" 2>&1 || fail "$c: $(tail -n 20 "$work/out")" ;;
    ".\\village-watch.exe --world m7.3gokushi.jp you@example.com | Tee-Object -FilePath village.tsv")
        mine windows || return 0
        [ -f "$work/tree/build/windows/village-watch.exe" ] || fail "no build/windows/village-watch.exe"
        # PowerShell's Tee-Object is tee; PowerShell itself is not to be had.
        (wine_start "$build/windows" &&
            run_watcher "village-watch.exe you@example.com | tee village.tsv" $'wrong\n'; wine_stop)
        [ "$(tr -d '\r' <"$work/terminal")" = "# Ppasswd: Error: login failed." ] ||
            fail "$c shows: $(cat "$work/terminal")" ;;
    "village-watch.exe --world m7.3gokushi.jp --password-file password.txt you@example.com >> village.tsv")
        mine windows || return 0
        write_password_file
        (wine_start "$build/windows" && run_watcher "$c" "" 4; wine_stop)
        [ "$(grep -c . "$work/tree/village.tsv")" = 4 ] && [ "$(tail -n 1 "$work/tree/village.tsv" | tr -cd '\t' | wc -c)" = 6 ] ||
            fail "$c keeps: $(cat "$work/tree/village.tsv") $(cat "$work/err")" ;;
    *) return 1 ;;
    esac
    return 0
}

while IFS=$'\t' read -r section command; do
    case "$section" in
    Performance | "Running for weeks")
        # Kept by their own authors and checked by hand.
        continue ;;
    esac
    # Lines the program writes, shown as examples: each cause is one it has.
    if [[ "$command" =~ ^(platform\ sign-in|village\ page)\ at\ [^:]+:[0-9]+:\ (.*)$ ]]; then
        cause="${BASH_REMATCH[2]%% (*}"
        grep -rqF "\"${cause%%[0-9]*}" "$root/session" || fail "no such cause line: $command"
        continue
    fi
    # Other output shown as an example is no command.
    case "${command%% *}" in
    cmake | scripts/* | build/* | tests/* | apt-get | apt | git | kill | gnuplot | *.exe) ;;
    *) continue ;;
    esac
    if check_native "$command" </dev/null || check_windows "$command" </dev/null; then
        ran=$((ran + 1))
    else
        fail "README command without a check: $command"
    fi
done <"$work/commands"

[ "$failed" -eq 0 ] && echo "readme_test $part: $ran commands known, those of this part run"
exit "$failed"
