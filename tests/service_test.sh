#!/usr/bin/env bash
# The Debian package on a machine that runs systemd, for real: systemd runs
# as the first process of a PID namespace of its own, in a root that is the
# host's behind an overlay (whatever it writes lands in memory and goes with
# it), with its own /dev, /run, /tmp and cgroup tree, and the host's
# network. There the package is installed with dpkg (its scripts run),
# both units watch the stand-in world, node_exporter reads their metrics,
# a member of the group village-watch reads a report and a page and another
# user cannot, the page's history outlives a restart, and an upgrade and a removal do to the running watchers what
# they should.
# Where systemd cannot start so (not root, no namespaces or overlays, no
# systemd), says why and ends with status 77: skipped.
#
#   tests/service_test.sh RELEASE_OUT_DIR BUILD_DIR
# (BUILD_DIR: where the stand-in world is built, as for the native suite)
set -uo pipefail
out="${1:?usage: tests/service_test.sh RELEASE_OUT_DIR BUILD_DIR}"
build="${2:?usage: tests/service_test.sh RELEASE_OUT_DIR BUILD_DIR}"
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/lib.sh"

skip() {
    echo "service_test: skipped: $*"
    exit 77
}
deb="$(ls "$out"/village-watch_*_*.deb 2>/dev/null | head -n 1)"
[ -n "$deb" ] || { echo "FAILED: service: no .deb in $out" >&2; exit 1; }
deb="$(readlink -f "$deb")"
[ "$(id -u)" -eq 0 ] || skip "not root"
[ -x /lib/systemd/systemd ] || skip "no systemd"
cgroup_top="$(findmnt -n -t cgroup2 -o TARGET | head -n 1)"
[ -n "$cgroup_top" ] || skip "no cgroup2 hierarchy"
for tool in unshare nsenter setpriv curl ss dpkg-deb; do
    command -v "$tool" >/dev/null || skip "no $tool"
done
[ -x /usr/bin/prometheus-node-exporter ] || skip "no prometheus-node-exporter"
unshare --pid --fork --mount --cgroup true 2>/dev/null || skip "unshare cannot make PID, mount and cgroup namespaces"

work="$(mktemp -d)"
failed=0
fail() {
    echo "FAILED: service: $*" >&2
    failed=1
}
world_pid=""
namespace_pid=""
system_pid=""
cgroup=""
stop_system() {
    # Ending the namespace's first process ends every process in it, and
    # with the last of them its mounts.
    [ -n "$system_pid" ] && kill -KILL "$system_pid" 2>/dev/null
    [ -n "$namespace_pid" ] && wait "$namespace_pid" 2>/dev/null
    system_pid=""
    namespace_pid=""
    # The cgroups systemd made below its own, deepest first; one empties
    # once the kernel has reaped its last process.
    if [ -n "$cgroup" ] && [ -d "$cgroup" ]; then
        for _ in $(seq 100); do
            find "$cgroup" -depth -type d -exec rmdir {} + 2>/dev/null
            [ -d "$cgroup" ] || break
            sleep 0.05
        done
        [ -d "$cgroup" ] && echo "FAILED: service: cgroup $cgroup left behind" >&2
    fi
    cgroup=""
}
cleanup() {
    stop_system
    [ -n "$world_pid" ] && kill "$world_pid" 2>/dev/null && wait "$world_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Runs as the first process of the new namespaces: the root, then systemd
# in it. /proc/sys and /sys are read-only, as in any container, so that
# systemd leaves the host's kernel settings and devices alone.
boot_script='
set -e
w="$1"; r="$w/root"
mount -t tmpfs -o mode=0755 layers "$w/layers"
mkdir "$w/layers/upper" "$w/layers/work"
mount -t overlay -o "lowerdir=/,upperdir=$w/layers/upper,workdir=$w/layers/work" overlay "$r"
mount -t proc proc "$r/proc"
mount --bind "$r/proc/sys" "$r/proc/sys"
mount -o remount,bind,ro "$r/proc/sys"
mount --rbind /sys "$r/sys"
mount -o remount,bind,ro "$r/sys"
mount -t cgroup2 cgroup2 "$r/sys/fs/cgroup"
mount -t tmpfs -o mode=0755 dev "$r/dev"
for node in null zero full random urandom tty; do
    touch "$r/dev/$node"
    mount --bind "/dev/$node" "$r/dev/$node"
done
touch "$r/dev/console"
mount --bind "$w/console.log" "$r/dev/console"
mkdir "$r/dev/pts" "$r/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$r/dev/pts"
ln -s pts/ptmx "$r/dev/ptmx"
ln -s /proc/self/fd "$r/dev/fd"
mount -t tmpfs -o mode=1777 shm "$r/dev/shm"
mount -t tmpfs -o mode=0755 run "$r/run"
mount -t tmpfs -o mode=1777 tmp "$r/tmp"
# The root changed by pivot_root, not chroot: a chrooted process may make
# no user namespace, which PrivateUsers= needs.
cd "$r"
mkdir -p .old-root
pivot_root . .old-root
cd /
umount -l /.old-root
rmdir /.old-root
# systemd shares its mounts with the namespaces of its services (where their
# credentials are mounted) by propagation, which it sets up itself only
# outside containers; the copies in this namespace are shared with nothing
# else.
mount --make-rshared /
exec /usr/bin/env -i container=village-watch-test VILLAGE_WATCH_RUN="${VILLAGE_WATCH_RUN:-}" \
    /lib/systemd/systemd --system --unit=sysinit.target --log-target=console
'

# inside COMMAND...: runs COMMAND in the system's namespaces and root, with
# a clean environment; a command that hangs is given up after a minute (what
# it left running goes with the system).
inside() {
    timeout 60 nsenter -t "$system_pid" -m -u -i -p -C -r -w \
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 VILLAGE_WATCH_RUN="${VILLAGE_WATCH_RUN:-}" "$@"
}

# Starts systemd in namespaces of its own below a cgroup of this test's;
# sets system_pid once systemd says it is up, or skips.
start_system() {
    mkdir -p "$work/root" "$work/layers"
    : >"$work/console.log"
    cgroup="$cgroup_top/village-watch-service-test-$$"
    mkdir "$cgroup" || skip "cannot make a cgroup in $cgroup_top"
    (
        echo 0 >"$cgroup/cgroup.procs" &&
            exec unshare --pid --fork --mount --uts --ipc --cgroup --propagation private \
                /bin/bash -c "$boot_script" boot "$work"
    ) >"$work/boot.out" 2>&1 &
    namespace_pid=$!
    local state="" started=""
    for _ in $(seq 600); do
        [ -z "$system_pid" ] && system_pid="$(cat "/proc/$namespace_pid/task/$namespace_pid/children" 2>/dev/null | tr -d ' ')"
        if [ -n "$system_pid" ] && [ "$(cat "/proc/$system_pid/comm" 2>/dev/null)" = systemd ]; then
            started=yes
            state="$(inside systemctl is-system-running 2>/dev/null)"
            [ "$state" = running ] || [ "$state" = degraded ] && return 0
        fi
        kill -0 "$namespace_pid" 2>/dev/null || break
        sleep 0.1
    done
    local why
    why="$(cat "$work/boot.out"; tail -n 5 "$work/console.log")"
    stop_system
    # Once systemd runs as PID 1 here, a system that does not come up is a
    # failure, not a machine that cannot run it.
    [ -z "$started" ] && skip "systemd cannot start as PID 1 in a namespace: $why"
    echo "FAILED: service: systemd started but did not come up (${state:-no answer}): $why" >&2
    exit 1
}

# journal_of UNIT: its last lines, for a failure's message.
journal_of() { inside journalctl -q --no-pager -n 20 -u "$1" 2>&1; }

# wait_for SECONDS COMMAND...: until COMMAND succeeds, at most SECONDS.
wait_for() {
    local tries=$(($1 * 10))
    shift
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# The stand-in world on the host's loopback, which the system shares.
build_for_world "$build" || { echo "FAILED: service: the stand-in world does not build" >&2; exit 1; }
# (Its ready line's file made first, so that the wait for it never reads a
# file not yet there.)
: >"$work/world.log.out"
start_world "$build" "$work/world.log" || exit 1
start_system
echo "# systemd $(inside systemctl --version | sed -n '1s/^systemd \([0-9]*\).*/\1/p') runs as PID 1 of a namespace (host pid $system_pid)"

# Installed as an administrator would: the package's scripts run against
# this systemd. A policy-rc.d that refuses every action (as container
# images have one, this host's among them) would keep deb-systemd-invoke
# from restarting or stopping anything; a machine that runs systemd has none.
inside rm -f /usr/sbin/policy-rc.d
# The package is handed in, as this system sees no /tmp of the host's.
inside sh -c 'cat >/root/package.deb' <"$deb"
inside dpkg -i /root/package.deb >"$work/dpkg.out" 2>&1 || { fail "dpkg -i: $(cat "$work/dpkg.out")"; exit 1; }
inside getent group village-watch >/dev/null || fail "the package made no group village-watch"

# Two watchers: alice's instance and the single unit, both handing their
# metrics to node_exporter's folder as Debian has it.
platform="$VILLAGE_WATCH_PLATFORM_HOST"
world="$VILLAGE_WATCH_GAME_WORLD_HOST"
textfile=/var/lib/prometheus/node-exporter
for name in alice village-watch; do
    password=/etc/village-watch/password
    [ "$name" = alice ] && password=/etc/village-watch/alice.password
    inside sh -c "mkdir -p /etc/village-watch && install -m 600 /dev/null $password && echo village7 >$password &&
        cat >/etc/village-watch/$name.conf" <<EOF
VILLAGE_WATCH_ACCOUNT=player@example.com
VILLAGE_WATCH_WORLD=$world
VILLAGE_WATCH_INTERVAL=1
VILLAGE_WATCH_METRICS_FOLDER=$textfile
VILLAGE_WATCH_PAGE=yes
VILLAGE_WATCH_OPTIONS=--platform $platform
EOF
done
inside systemctl start village-watch@alice.service village-watch.service ||
    fail "systemctl start: $(journal_of village-watch@alice.service; journal_of village-watch.service)"

# A report line (one that is not a # line) in each report.
polled() { inside grep -qv '^#' "/var/log/village-watch/$1" 2>/dev/null; }
for report in alice.tsv village.tsv; do
    unit=village-watch@alice.service
    [ "$report" = village.tsv ] && unit=village-watch.service
    wait_for 30 polled "$report" ||
        fail "no report line in /var/log/village-watch/$report: $(inside ls -l /var/log/village-watch 2>&1; journal_of "$unit")"
done
# The folder and the reports as the group's readers need them.
modes="$(inside stat -c '%A %U %G %n' /var/log/village-watch /var/log/village-watch/alice.tsv /var/log/village-watch/village.tsv)"
expected="drwxr-s--- root village-watch /var/log/village-watch
-rw-r----- root village-watch /var/log/village-watch/alice.tsv
-rw-r----- root village-watch /var/log/village-watch/village.tsv"
[ "$modes" = "$expected" ] || fail "the log folder and reports: $modes"
echo "# the reports:"
sed 's/^/#   /' <<<"$modes"

# The reports: read by a member of the group village-watch, by no other
# user.
inside useradd -M -G village-watch reader && inside useradd -M stranger || fail "useradd"
as() { local user="$1"; shift; inside setpriv --reuid="$user" --regid="$user" --init-groups "$@"; }
for report in alice.tsv village.tsv; do
    as reader cat "/var/log/village-watch/$report" >"$work/read.out" 2>&1 && grep -qv '^#' "$work/read.out" ||
        fail "a member of village-watch cannot read $report: $(cat "$work/read.out")"
    as stranger cat "/var/log/village-watch/$report" >"$work/stranger.out" 2>&1 &&
        fail "another user reads $report: $(cat "$work/stranger.out")"
done
echo "# read by a member of village-watch:"
head -n 4 "$work/read.out" | sed 's/^/#   /'
echo "# another user: $(cat "$work/stranger.out")"

# Each watcher under a dynamic user of its own, whose runtime folder holds
# its metrics.
owners="$(inside stat -c '%U %a %n' /run/village-watch/alice /run/village-watch/village-watch)"
[ "$owners" = "village-watch-alice 755 /run/village-watch/alice
village-watcher 755 /run/village-watch/village-watch" ] || fail "the watchers' runtime folders: $owners"

# The pages of the village: each in a folder of its watcher's own while it
# runs, which the group village-watch reads; read by a member of that
# group, by no other user.
pages=/var/lib/village-watch
# polls_of PAGE: the polls and sign-ins its data block holds.
polls_of() { inside sed -n 's/^end \([0-9]*\) \([0-9]*\)$/\1 \2/p' "$pages/$1" 2>/dev/null; }
has_polls() { [ -n "$(polls_of "$1")" ] && [ "$(polls_of "$1" | cut -d ' ' -f 1)" -gt 0 ]; }
for page in alice/alice.html village-watch/village.html; do
    wait_for 30 has_polls "$page" ||
        fail "no poll in $pages/$page: $(inside ls -lR "$pages" 2>&1; journal_of "village-watch@alice.service")"
done
modes="$(inside stat -c '%A %U %G %n' "$pages" "$pages/alice" "$pages/alice/alice.html" \
    "$pages/village-watch" "$pages/village-watch/village.html")"
expected="drwxr-s--x root village-watch $pages
drwxr-s--- village-watch-alice village-watch $pages/alice
-rw-r--r-- village-watch-alice village-watch $pages/alice/alice.html
drwxr-s--- village-watcher village-watch $pages/village-watch
-rw-r--r-- village-watcher village-watch $pages/village-watch/village.html"
[ "$modes" = "$expected" ] || fail "the pages and their folders: $modes"
echo "# the pages:"
sed 's/^/#   /' <<<"$modes"
for page in alice/alice.html village-watch/village.html; do
    name="$(basename "$page" .html)"
    as reader cat "$pages/$page" >"$work/read.out" 2>&1 && grep -q "<h1>$name</h1>" "$work/read.out" ||
        fail "a member of village-watch cannot read $page: $(head -c 300 "$work/read.out")"
    as stranger cat "$pages/$page" >"$work/stranger.out" 2>&1 &&
        fail "another user reads $page: $(head -c 300 "$work/stranger.out")"
done
echo "# the page read by a member of village-watch: $(grep -o '<h1>[^<]*</h1>' "$work/read.out"); another user: $(cat "$work/stranger.out")"

# A restart: the new watcher, under another user's number perhaps, takes up
# the page's history (one sign-in more than before, not one in all) and
# goes on writing the page.
read -r polls_before sign_ins_before <<<"$(polls_of alice/alice.html)"
inside systemctl restart village-watch@alice.service || fail "systemctl restart: $(journal_of village-watch@alice.service)"
signed_in_again() { [ "$(polls_of alice/alice.html | cut -d ' ' -f 2)" -gt "$sign_ins_before" ]; }
wait_for 30 signed_in_again || fail "no sign-in on the page after the restart: $(polls_of alice/alice.html)"
read -r polls_after sign_ins_after <<<"$(polls_of alice/alice.html)"
[ "$sign_ins_after" -eq $((sign_ins_before + 1)) ] && [ "$polls_after" -gt "$polls_before" ] ||
    fail "the page's history after a restart: $polls_after polls and $sign_ins_after sign-ins, before it $polls_before and $sign_ins_before"
echo "# the page before a restart: $polls_before polls, $sign_ins_before sign-in(s); after it: $polls_after, $sign_ins_after"

# node_exporter as Debian installs it, its unit with the textfile
# collector alone (at the folder of its default), on a port the kernel
# picks.
echo 'ARGS="--web.listen-address=127.0.0.1:0 --collector.disable-defaults --collector.textfile"' |
    inside sh -c 'cat >/etc/default/prometheus-node-exporter'
inside systemctl start prometheus-node-exporter.service || fail "node_exporter does not start"
exporter_port() {
    local pid
    pid="$(inside systemctl show -P MainPID prometheus-node-exporter.service)"
    port="$(inside ss -ltnpH | sed -n "s/.*127\.0\.0\.1:\([0-9]*\) .*pid=$pid,.*/\1/p" | head -n 1)"
    [ -n "$port" ]
}
port=""
wait_for 20 exporter_port || fail "node_exporter listens nowhere: $(journal_of prometheus-node-exporter.service)"
scrape() { curl -sf "http://127.0.0.1:$port/metrics" >"$work/metrics" 2>/dev/null; }
# has_series WATCHER: the watcher's poll count is among node_exporter's
# series, and the textfile collector read every file without an error.
has_series() {
    scrape && grep -q "^village_watch_polls_total{watcher=\"$1\"} " "$work/metrics" &&
        grep -qx 'node_textfile_scrape_error 0' "$work/metrics"
}
for watcher in alice village-watch; do
    wait_for 20 has_series "$watcher" ||
        fail "no series of $watcher at node_exporter: $(grep -E '^(village_watch_polls_total|node_textfile)' "$work/metrics"; inside ls -lL "$textfile" 2>&1)"
done
echo "# node_exporter on port $port says:"
grep -E '^village_watch_polls_total|^node_textfile_scrape_error' "$work/metrics" | sed 's/^/#   /'

# A watcher stopped: its link and its series go, the other's stay.
inside systemctl stop village-watch@alice.service
inside test -e "$textfile/village-watch-alice.prom" -o -L "$textfile/village-watch-alice.prom" &&
    fail "the metrics link of a stopped watcher stays"
scrape
grep -q 'watcher="alice"' "$work/metrics" && fail "node_exporter still has alice's series after her watcher stopped"
grep -q '^village_watch_polls_total{watcher="village-watch"} ' "$work/metrics" ||
    fail "the single unit's series went with alice's"
# Its page stays for the group, its folder given back to root.
[ "$(inside stat -c '%U %G %a' "$pages/alice")" = "root village-watch 2750" ] ||
    fail "the page's folder of a stopped watcher: $(inside stat -c '%U %G %a' "$pages/alice")"
as reader grep -q '<h1>alice</h1>' "$pages/alice/alice.html" || fail "a stopped watcher's page cannot be read"

# An upgrade (the package again, its unit changed): systemd reloaded by the
# package, so the change shows without a reload by hand, and the running
# watcher restarted.
inside systemctl start village-watch@alice.service || fail "systemctl start again: $(journal_of village-watch@alice.service)"
main_pid() { inside systemctl show -P MainPID "$1"; }
before="$(main_pid village-watch@alice.service)"
dpkg-deb -R "$deb" "$work/upgrade"
sed -i 's/^Description=.*/Description=village-watch upgraded/' "$work/upgrade/usr/lib/systemd/system/village-watch@.service"
dpkg-deb -b "$work/upgrade" "$work/upgrade.deb" >/dev/null
inside sh -c 'cat >/root/upgrade.deb' <"$work/upgrade.deb"
inside dpkg -i /root/upgrade.deb >"$work/dpkg.out" 2>&1 || fail "dpkg -i (upgrade): $(cat "$work/dpkg.out")"
after="$(main_pid village-watch@alice.service)"
[ "$before" != 0 ] && [ "$after" != 0 ] && [ "$before" != "$after" ] ||
    fail "the upgrade did not restart alice's watcher (main pid $before, then $after)"
[ "$(inside systemctl show -P Description village-watch@alice.service)" = "village-watch upgraded" ] &&
    [ "$(inside systemctl show -P NeedDaemonReload village-watch@alice.service)" = no ] ||
    fail "systemd was not reloaded after the upgrade: $(inside systemctl show -p Description -p NeedDaemonReload village-watch@alice.service)"

# Removal: the watchers stopped, their units gone from systemd, their
# links from the textfile folder; the reports kept.
inside dpkg -r village-watch >"$work/dpkg.out" 2>&1 || fail "dpkg -r: $(cat "$work/dpkg.out")"
for unit in village-watch@alice.service village-watch.service; do
    state="$(inside systemctl show -P ActiveState "$unit")/$(inside systemctl show -P LoadState "$unit")"
    [ "$state" = inactive/not-found ] || fail "$unit after dpkg -r: $state"
done
links="$(inside ls "$textfile")"
[ -z "$links" ] || fail "links left in $textfile after removal: $links"
inside test -s /var/log/village-watch/alice.tsv || fail "the removal took alice's report"
inside test -s "$pages/alice/alice.html" || fail "the removal took alice's page"

inside systemctl stop prometheus-node-exporter.service
stop_system
[ "$failed" -eq 0 ] && echo "service_test: $(basename "$deb") installed, both units watched, node_exporter read them, upgraded and removed"
exit "$failed"
