#!/usr/bin/env bash
# The Debian package of a program-only build configured with
# -DCMAKE_INSTALL_PREFIX=/usr: what it holds, its manual page, and its
# systemd unit as installed (verified, and rated by systemd-analyze
# security at most 2.5, "OK"). The package is installed with dpkg into a
# scratch root; a fresh machine to run `apt install ./...deb` on is not to
# be had here. With "windows", the .zip of the Windows build instead.
#
#   tests/package_test.sh BUILD_DIR [windows]
set -uo pipefail
build="${1:?usage: tests/package_test.sh BUILD_DIR [windows]}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAILED: package: $*" >&2
    failed=1
}

if [ "${2:-}" = windows ]; then
    (cd "$build" && rm -f village-watch-*.zip && cpack -G ZIP) >"$work/cpack.out" 2>&1 ||
        { cat "$work/cpack.out" >&2; fail "cpack"; exit 1; }
    zip="$(ls "$build"/village-watch-*-windows-x64.zip 2>/dev/null | head -n 1)"
    [ -n "$zip" ] || { fail "no .zip in $build"; exit 1; }
    files="$(unzip -Z1 "$zip" | LC_ALL=C sort)"
    expected="$(printf '%s\n' README-windows.txt village-watch-task.xml village-watch.cmd village-watch.exe)"
    [ "$files" = "$expected" ] || fail "zip files: $files"
    # Notepad and cmd.exe want CR LF.
    for text in README-windows.txt village-watch.cmd; do
        [ "$(unzip -p "$zip" "$text" | grep -c $'[^\r]$')" = 0 ] || fail "$text has lines without CR LF"
    done
    [ "$failed" -eq 0 ] && echo "package_test: $(basename "$zip")"
    exit "$failed"
fi

(cd "$build" && rm -f village-watch_*.deb && cpack -G DEB) >"$work/cpack.out" 2>&1 ||
    { cat "$work/cpack.out" >&2; fail "cpack"; exit 1; }
deb="$(ls "$build"/village-watch_*_*.deb 2>/dev/null | head -n 1)"
[ -n "$deb" ] || { fail "no .deb in $build"; exit 1; }

info="$(dpkg-deb --info "$deb")"
grep -qx " Package: village-watch" <<<"$info" || fail "package name: $info"
grep -q "^ Depends: .*libc6" <<<"$info" || fail "no dependency on libc6: $info"

expected="./usr/bin/village-watch
./usr/lib/systemd/system/village-watch.service
./usr/share/doc/village-watch/examples/village-watch.logrotate
./usr/share/man/man1/village-watch.1.gz"
files="$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort)"
[ "$files" = "$expected" ] || fail "files: $files"

# Installed as dpkg installs it, into a root of its own.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root -i "$deb" >"$work/dpkg.out" 2>&1 ||
    fail "dpkg -i: $(cat "$work/dpkg.out")"
[ -x "$root/usr/bin/village-watch" ] || fail "no program installed"
"$root/usr/bin/village-watch" --help 2>&1 | grep -q -- "--password-file FILE" ||
    fail "the installed program does not know --password-file"

page="$root/usr/share/man/man1/village-watch.1.gz"
warnings="$(man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "man --warnings: $warnings"
lexgrog "$page" | grep -q '"village-watch - poll the resources' || fail "lexgrog: $(lexgrog "$page")"
text="$(MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)"
for section in SYNOPSIS OPTIONS "EXIT STATUS" FILES EXAMPLES SERVICE; do
    grep -qx "$section" <<<"$text" || fail "the manual page has no $section"
done

# The unit as installed; systemd's own units beside it, which it names, and
# the shell it starts, as on any Debian machine.
cp -an /lib/systemd/system/. "$root/usr/lib/systemd/system/"
mkdir -p "$root/bin" && cp "$(readlink -f /bin/sh)" "$root/bin/sh"
MANPATH="$root/usr/share/man" systemd-analyze verify --root="$root" village-watch.service \
    >"$work/verify.out" 2>&1 || fail "systemd-analyze verify: $(cat "$work/verify.out")"
[ -s "$work/verify.out" ] && fail "systemd-analyze verify says: $(cat "$work/verify.out")"
rating="$(systemd-analyze security --offline=yes --root="$root" village-watch.service 2>&1 | tail -n 1)"
exposure="$(sed -n 's/.*exposure level for village-watch.service: \([0-9.]*\) .*/\1/p' <<<"$rating")"
awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 2.5) }' || fail "systemd-analyze security: $rating"
grep -qF 'exec /usr/bin/village-watch --renew 3 --password-file "$$CREDENTIALS_DIRECTORY/password"' \
    "$root/usr/lib/systemd/system/village-watch.service" || fail "ExecStart names another program"

[ "$failed" -eq 0 ] && echo "package_test: $(basename "$deb"), unit exposure $exposure"
exit "$failed"
