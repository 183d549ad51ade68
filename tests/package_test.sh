#!/usr/bin/env bash
# The files scripts/release leaves in its folder: SHA256SUMS, which must
# list exactly the packages beside it with their sums; the Debian package,
# what it holds, lintian's verdict (no error, no warning), its manual page,
# and its systemd units as installed (verified, and rated by
# systemd-analyze security at most 1.5); the Windows .zip, its top folder
# and files, and what its .cmd runs under Wine (PACKAGE_TEST_WINE=CROSS_TREE).
# The package is installed with dpkg into a scratch root; a fresh machine
# to run `apt install ./...deb` on is not to be had here.
# Each package present is checked, or only the one named; at least one must
# be there.
#
#   tests/package_test.sh RELEASE_OUT_DIR [deb|zip]
set -uo pipefail
out="${1:?usage: tests/package_test.sh RELEASE_OUT_DIR [deb|zip]}"
only="${2:-}"
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAILED: package: $*" >&2
    failed=1
}

deb="$(ls "$out"/village-watch_*_*.deb 2>/dev/null | head -n 1)"
zip="$(ls "$out"/village-watch-*-windows-x64.zip 2>/dev/null | head -n 1)"
[ "$only" = zip ] && deb=""
[ "$only" = deb ] && zip=""
[ -n "$deb$zip" ] || { fail "no ${only:-.deb or .zip} in $out"; exit 1; }

listed="$(awk '{ print $2 }' "$out/SHA256SUMS" 2>/dev/null | LC_ALL=C sort)"
present="$(cd "$out" && ls village-watch_*.deb village-watch-*.zip 2>/dev/null | LC_ALL=C sort)"
[ "$listed" = "$present" ] || fail "SHA256SUMS lists \"$listed\", the folder holds \"$present\""
(cd "$out" && sha256sum --quiet -c SHA256SUMS) >"$work/sums.out" 2>&1 || fail "sha256sum -c: $(cat "$work/sums.out")"

# No folder of the builder in the programs (the tree's, the release
# folder's): __FILE__ and the debug information name sources from the top.
release_dir="$(cd "$out/.." && pwd)"
build_paths() { # FILE NAME: fails when FILE's strings hold a build folder
    local found
    found="$(strings -a "$1" | grep -F -e "$root" -e "$release_dir" | head -n 3)"
    [ -z "$found" ] || fail "$2 holds a build folder: $found"
}
if [ -n "$deb" ]; then
    mkdir -p "$work/paths" && dpkg-deb -x "$deb" "$work/paths"
    build_paths "$work/paths/usr/bin/village-watch" "the .deb's village-watch"
fi
if [ -n "$zip" ]; then
    unzip -p "$zip" "*/village-watch.exe" >"$work/paths.exe"
    build_paths "$work/paths.exe" "the .zip's village-watch.exe"
fi

# The rules of alerting, where the metrics' examples have been written.
alert_rules=()
for rules in "$root"/docs/*alerts*.yml; do
    [ -e "$rules" ] && alert_rules+=("$(basename "$rules")")
done

if [ -n "$zip" ]; then
    top="$(basename "$zip" .zip)"
    files="$(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort)"
    expected="$(printf "$top/%s\n" README-windows.txt village-watch-task.xml village-watch.cmd \
        village-watch.exe village-watch.gp "${alert_rules[@]}" | LC_ALL=C sort)"
    [ "$files" = "$expected" ] || fail "zip files: $files"
    # Notepad and cmd.exe want CR LF.
    for text in README-windows.txt village-watch.cmd; do
        [ "$(unzip -p "$zip" "$top/$text" | grep -c $'[^\r]$')" = 0 ] || fail "$text has lines without CR LF"
    done
    # What village-watch.cmd runs with the settings at its top, under Wine
    # in the prefix of the cross tree PACKAGE_TEST_WINE (when given), with
    # echo in the watcher's place: its line lands in the report.
    if [ -n "${PACKAGE_TEST_WINE:-}" ]; then
        source "$root/scripts/windows.sh"
        mkdir -p "$work/zip" && unzip -q "$zip" -d "$work/zip"
        folder="$work/zip/$top"
        # As it comes, and with its page setting emptied (no page).
        sed 's/^village-watch\.exe /echo /' "$folder/village-watch.cmd" >"$folder/check.cmd"
        sed -e 's/^set "page=.*"/set "page="/' -e 's/>> "%report%"/>> no-page.tsv/' "$folder/check.cmd" >"$folder/no-page.cmd"
        (wine_start "$PACKAGE_TEST_WINE" && cd "$folder" && timeout 120 wine cmd /c check.cmd >/dev/null 2>&1 &&
            timeout 120 wine cmd /c no-page.cmd >/dev/null 2>&1
            status=$?; wine_stop; exit "$status") || fail "village-watch.cmd under Wine ended with a failure"
        for run in 'village.tsv|--renew 3 --world "m1.3gokushi.jp" --page "village.html" --password-file "password.txt" -- "you@example.com" 60' \
            'no-page.tsv|--renew 3 --world "m1.3gokushi.jp"  --password-file "password.txt" -- "you@example.com" 60'; do
            IFS='|' read -r report expected <<<"$run"
            got="$( (tr -d '\r' <"$folder/$report" | sed 's/ *$//') 2>/dev/null)"
            [ "$got" = "$expected" ] || fail "village-watch.cmd runs ($report): $got"
        done
    fi
    [ "$failed" -eq 0 ] && echo "package_test: $(basename "$zip")"
fi
[ -n "$deb" ] || exit "$failed"

info="$(dpkg-deb --info "$deb")"
grep -qx " Package: village-watch" <<<"$info" || fail "package name: $info"
grep -q "^ Depends: .*libc6" <<<"$info" || fail "no dependency on libc6: $info"

expected="$(printf '%s\n' ./usr/bin/village-watch ./usr/bin/village-watch-plot \
    ./usr/lib/systemd/system/village-watch.service \
    ./usr/lib/systemd/system/village-watch@.service \
    ./usr/lib/tmpfiles.d/village-watch.conf \
    ./usr/share/doc/village-watch/changelog.gz \
    ./usr/share/doc/village-watch/copyright \
    ./usr/share/doc/village-watch/examples/village-watch.conf \
    ./usr/share/doc/village-watch/examples/village-watch.logrotate \
    "${alert_rules[@]/#/./usr/share/doc/village-watch/examples/}" \
    ./usr/share/man/man1/village-watch.1.gz \
    ./usr/share/man/man1/village-watch-plot.1.gz \
    ./usr/share/village-watch/village-watch.gp | LC_ALL=C sort)"
files="$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort)"
[ "$files" = "$expected" ] || fail "files: $files"

# Lintian, as Debian's archive runs it: any error or warning fails, and so
# does lintian failing to run; its notes (I:) are left to people.
lintian --fail-on error,warning "$deb" >"$work/lintian.out" 2>&1 ||
    fail "lintian: $(grep -v '^running with root privileges' "$work/lintian.out")"

# The maintainer scripts as dh_installsystemd writes them: systemd reloaded
# after install and removal, running watchers restarted after an upgrade
# and stopped on removal, never started by the package; and the group of
# the reports' readers. (What they do on a machine that runs systemd is
# tested where systemd can run, tests/service_test.sh.)
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
    [ -x "$work/control/$script" ] || fail "no $script"
done
grep -q "addgroup --system --quiet village-watch" "$work/control/postinst" || fail "postinst makes no group"
grep -q "deb-systemd-invoke try-restart village-watch.service 'village-watch@\*.service'" "$work/control/postinst" ||
    fail "postinst restarts no watcher after an upgrade"
grep -q "deb-systemd-invoke stop village-watch.service 'village-watch@\*.service'" "$work/control/prerm" ||
    fail "prerm stops no watcher"
for script in postinst postrm; do
    grep -q "systemctl --system daemon-reload" "$work/control/$script" || fail "$script does not reload systemd"
done
grep -q "deb-systemd-invoke start\|systemctl.* start\|enable" "$work/control/postinst" && fail "postinst starts or enables a unit"
grep -q "systemd-tmpfiles --create village-watch.conf" "$work/control/postinst" || fail "postinst makes no log folder"

# Unpacked as dpkg installs it, into a root of its own (its scripts would
# run in that root, which holds no system to run them).
root_dir="$work/root"
mkdir -p "$root_dir/var/lib/dpkg/info" "$root_dir/var/lib/dpkg/updates"
touch "$root_dir/var/lib/dpkg/status"
dpkg --root="$root_dir" --force-depends --force-not-root --unpack "$deb" >"$work/dpkg.out" 2>&1 ||
    fail "dpkg --unpack: $(cat "$work/dpkg.out")"
[ -x "$root_dir/usr/bin/village-watch" ] || fail "no program installed"
grep -qx "d /var/log/village-watch 2750 root village-watch -" "$root_dir/usr/lib/tmpfiles.d/village-watch.conf" ||
    fail "the log folder is not made for the group village-watch"
grep -qx "d /var/lib/village-watch 2751 root village-watch -" "$root_dir/usr/lib/tmpfiles.d/village-watch.conf" ||
    fail "the pages' folder is not made for the group village-watch"
"$root_dir/usr/bin/village-watch" --help 2>&1 | grep -q -- "--password-file FILE" ||
    fail "the installed program does not know --password-file"
# Built with the default hosts, whatever a tree was configured with before.
"$root_dir/usr/bin/village-watch" --version 2>&1 | grep -qx "platform host: mixi.jp" ||
    fail "the package's program has other hosts: $("$root_dir/usr/bin/village-watch" --version 2>&1)"
# Full RELRO: the relocations are made read-only before the program runs.
readelf -d "$root_dir/usr/bin/village-watch" | grep -q 'FLAGS.*BIND_NOW\|FLAGS_1.*NOW' ||
    fail "the program is not linked with -z now"

page="$root_dir/usr/share/man/man1/village-watch.1.gz"
warnings="$(man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "man --warnings: $warnings"
lexgrog "$page" | grep -q '"village-watch - poll the resources' || fail "lexgrog: $(lexgrog "$page")"
text="$(MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)"
for section in SYNOPSIS OPTIONS "EXIT STATUS" FILES EXAMPLES SERVICE; do
    grep -qx "$section" <<<"$text" || fail "the manual page has no $section"
done

# The units as installed; systemd's own units beside them, which they name,
# and the shell they start, as on any Debian machine. The template is
# checked as an instance of it.
cp -an /lib/systemd/system/. "$root_dir/usr/lib/systemd/system/"
mkdir -p "$root_dir/bin" && cp "$(readlink -f /bin/sh)" "$root_dir/bin/sh"
exposures=""
for unit in village-watch.service village-watch@alice.service; do
    MANPATH="$root_dir/usr/share/man" systemd-analyze verify --root="$root_dir" "$unit" \
        >"$work/verify.out" 2>&1 || fail "systemd-analyze verify $unit: $(cat "$work/verify.out")"
    [ -s "$work/verify.out" ] && fail "systemd-analyze verify $unit says: $(cat "$work/verify.out")"
    rating="$(systemd-analyze security --offline=yes --root="$root_dir" "$unit" 2>&1 | tail -n 1)"
    exposure="$(sed -n 's/.*exposure level for [^:]*: \([0-9.]*\) .*/\1/p' <<<"$rating")"
    awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 1.5) }' || fail "systemd-analyze security $unit: $rating"
    exposures+=" $unit $exposure"
done

# What each unit starts: the program of the package, the settings of its
# own configuration file (the world only when one is set, the metrics in
# its runtime folder only when a textfile folder is set), the password of
# its own credential, the report appended to its file of the log folder,
# over HTTPS.
units="$root_dir/usr/lib/systemd/system"
for entry in "village-watch.service|/etc/village-watch/village-watch.conf|/etc/village-watch/password|village.tsv|village-watch/village-watch|village-watch.prom|village-watch.prom|village-watch/village.html" \
    "village-watch@.service|/etc/village-watch/%i.conf|/etc/village-watch/%i.password|%i.tsv|village-watch/%i|%i.prom|village-watch-%i.prom|%i/%i.html"; do
    IFS='|' read -r unit conf password report runtime prom link page <<<"$entry"
    grep -qx "EnvironmentFile=$conf" "$units/$unit" || fail "$unit: no EnvironmentFile=$conf"
    grep -qx "LoadCredential=password:$password" "$units/$unit" || fail "$unit: no credential $password"
    grep -qx "StandardOutput=append:/var/log/village-watch/$report" "$units/$unit" || fail "$unit: no report $report"
    grep -qx "RuntimeDirectory=$runtime" "$units/$unit" || fail "$unit: no RuntimeDirectory=$runtime"
    grep -qx "ReadWritePaths=-/var/lib/village-watch/${page%/*}" "$units/$unit" || fail "$unit: the page's folder is not writable"
    grep -q 'http://' "$units/$unit" && fail "$unit names a plain http:// address"
    # The commands as the shell gets them, run with stand-ins that print
    # their arguments, for two configurations.
    shell_of() { sed -n "s/^$1=$2\/bin\/sh -c '\(.*\)'$/\1/p" "$units/$unit" | sed -e 's/\$\$/$/g' -e 's/%%/%/g'; }
    command="$(shell_of ExecStart '')"
    grep -q '^set -f; set --; .*; exec /usr/bin/village-watch ' <<<"$command" || fail "$unit: ExecStart: $command"
    printf '#!/bin/sh\nfor a; do printf "[%%s]" "$a"; done; echo\n' >"$work/village-watch"
    chmod +x "$work/village-watch"
    for settings in "you@example.com|m7.3gokushi.jp|5m|/var/lib/prometheus/node-exporter|yes|--proxy x|[--renew][3][--world][m7.3gokushi.jp][--metrics][/run/$runtime/$prom][--page][/var/lib/village-watch/$page][--proxy][x][--password-file][/run/credentials/password][--][you@example.com][5m]" \
        "you@example.com|||||*|[--renew][3][*][--password-file][/run/credentials/password][--][you@example.com]" \
        "you@example.com||||no||[--renew][3][--password-file][/run/credentials/password][--][you@example.com]"; do
        IFS='|' read -r account world interval folder page_wanted options expected <<<"$settings"
        got="$(cd "$work" && VILLAGE_WATCH_ACCOUNT="$account" VILLAGE_WATCH_WORLD="$world" \
            VILLAGE_WATCH_INTERVAL="$interval" VILLAGE_WATCH_METRICS_FOLDER="$folder" VILLAGE_WATCH_OPTIONS="$options" \
            VILLAGE_WATCH_PAGE="$page_wanted" \
            CREDENTIALS_DIRECTORY=/run/credentials RUNTIME_DIRECTORY="/run/$runtime" \
            /bin/sh -c "${command/\/usr\/bin\/village-watch/$work/village-watch}")"
        [ "$got" = "$expected" ] || fail "$unit with \"$settings\" runs: $got"
    done
    # Before and after the watcher, as root: the report, which systemd made
    # for root alone, given to the group (here the test's own group), the
    # link into the textfile folder made and taken away, in a scratch
    # folder of this test's.
    before="$(shell_of ExecStartPre '+')"
    after="$(shell_of ExecStopPost '+')"
    instance="alice"
    scratch="$work/scratch-$instance"
    mkdir -p "$scratch/textfile" "$scratch/log"
    relocate() {
        sed -e "s|/var/log/village-watch|$scratch/log|g" -e "s|/var/lib/village-watch|$scratch/lib|g" \
            -e "s|stat -c %u /run/|stat -c %u $scratch/run/|g" -e "s|%i|$instance|g" \
            -e "s/chgrp village-watch /chgrp $(id -gn) /g" -e "s/:village-watch\"/:$(id -gn)\"/g" <<<"$1"
    }
    report_file="$scratch/log/${report/\%i/$instance}"
    link_file="$scratch/textfile/${link/\%i/$instance}"
    page_folder="$scratch/lib/${page%/*}"
    page_folder="${page_folder/\%i/$instance}"
    runtime_folder="$scratch/run/${runtime/\%i/$instance}"
    install -m 600 /dev/null "$report_file"
    # The runtime folder as systemd makes it, the watcher's: as root, of a
    # user other than the test's, whom the page's folder must be given to.
    mkdir -p "$runtime_folder"
    watcher_uid="$(id -u)"
    [ "$watcher_uid" -eq 0 ] && watcher_uid=4242 && chown "$watcher_uid" "$runtime_folder"
    VILLAGE_WATCH_METRICS_FOLDER="$scratch/textfile" /bin/sh -c "$(relocate "$before")" ||
        fail "$unit: ExecStartPre failed: $(relocate "$before")"
    [ "$(stat -c %a "$report_file" 2>&1)" = 640 ] || fail "$unit: report mode $(stat -c %a "$report_file" 2>&1)"
    [ "$(stat -c '%a %u %G' "$page_folder" 2>&1)" = "2750 $watcher_uid $(id -gn)" ] ||
        fail "$unit: the page's folder while the watcher runs: $(stat -c '%a %u %G' "$page_folder" 2>&1)"
    [ "$(readlink "$link_file")" = "/run/${runtime/\%i/$instance}/${prom/\%i/$instance}" ] ||
        fail "$unit: metrics link $(ls -l "$scratch/textfile")"
    VILLAGE_WATCH_METRICS_FOLDER="$scratch/textfile" /bin/sh -c "$(relocate "$after")"
    [ -e "$link_file" ] || [ -L "$link_file" ] && fail "$unit: the metrics link stays after the watcher"
    # The page's folder back to root once the watcher has stopped (only
    # root may give a file away).
    [ "$(id -u)" -ne 0 ] || [ "$(stat -c '%a %u %G' "$page_folder" 2>&1)" = "2750 0 $(id -gn)" ] ||
        fail "$unit: the page's folder after the watcher: $(stat -c '%a %u %G' "$page_folder" 2>&1)"
    # Without a textfile folder nothing is linked and nothing removed.
    echo kept >"$scratch/textfile/other.prom"
    VILLAGE_WATCH_METRICS_FOLDER="" /bin/sh -c "$(relocate "$before") && $(relocate "$after")" ||
        fail "$unit: the commands fail without a textfile folder"
    [ "$(ls "$scratch/textfile")" = other.prom ] || fail "$unit: without a textfile folder: $(ls "$scratch/textfile")"
done

[ "$failed" -eq 0 ] && echo "package_test: $(basename "$deb"), unit exposure:$exposures"
exit "$failed"
