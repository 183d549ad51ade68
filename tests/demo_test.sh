#!/usr/bin/env bash
# scripts/demo as users meet it: two runs at the same time both succeed,
# each with its own world and report; a world that cannot start fails the
# demo with the world's own message; --tls gives the same report.
#
#   tests/demo_test.sh          (BUILD_DIR as for scripts/demo)
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
demo="$root/scripts/demo"
work="$(mktemp -d)"
world_pid=""
cleanup() {
    [ -n "$world_pid" ] && kill "$world_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() {
    echo "FAILED: $*" >&2
    failed=1
}
export DEMO_POLLS=2 DEMO_INTERVAL=1

"$demo" >"$work/a.out" 2>"$work/a.err" &
a=$!
"$demo" >"$work/b.out" 2>"$work/b.err" &
b=$!
wait "$a" || fail "first of two demos at once: $(cat "$work/a.out" "$work/a.err")"
wait "$b" || fail "second of two demos at once: $(cat "$work/b.out" "$work/b.err")"
report_a="$(sed -n 's/^# 2 report lines in //p' "$work/a.out")"
report_b="$(sed -n 's/^# 2 report lines in //p' "$work/b.out")"
[ -n "$report_a" ] && [ -n "$report_b" ] && [ "$report_a" != "$report_b" ] ||
    fail "each demo names its own report: '$report_a' '$report_b'"
for report in "$report_a" "$report_b"; do
    [ "$(grep -vc '^#' "$report")" -ge 2 ] || fail "$report holds fewer than 2 polls"
done

# A world that cannot start: an option it refuses, and a port in use.
if "$demo" --no-such-option >"$work/c.out" 2>"$work/c.err"; then
    fail "demo with a world that refuses its options succeeded"
fi
grep -q "^sandbox: unknown option or missing value: --no-such-option$" "$work/c.err" ||
    fail "the world's own message is missing: $(cat "$work/c.err")"

build="${BUILD_DIR:-$root/build}/native"
"$build/sandbox/sandbox" --platform 0 --proxy 0 --world 0 >"$work/world.out" 2>/dev/null &
world_pid=$!
for _ in $(seq 100); do
    grep -q '^# sandbox ready ' "$work/world.out" && break
    sleep 0.05
done
port="$(sed -n 's/^# sandbox ready platform=127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$work/world.out")"
if "$demo" --platform "$port" >"$work/d.out" 2>"$work/d.err"; then
    fail "demo on a platform port in use succeeded"
fi
grep -q "^sandbox: cannot listen on platform port $port: Address already in use$" "$work/d.err" ||
    fail "the world's own message is missing: $(cat "$work/d.err")"
grep -q "report lines" "$work/d.out" && fail "a demo without its world reported lines"

# The run that shows the watcher signing in again, as the README gives it:
# five pages, two without fields, the progress lines, pages again.
DEMO_WATCH_OPTIONS="--renew 2" DEMO_POLLS=10 DEMO_INTERVAL=1 "$demo" --session-polls 5 \
    >"$work/e.out" 2>"$work/e.err" || fail "demo with a renewal: $(cat "$work/e.out" "$work/e.err")"
report_e="$(sed -n 's/^# [0-9]* report lines in //p' "$work/e.out")"
kinds="$(sed -e 's/^# interval.*/P/' -e 's/^#.*/p/' -e 's/^[0-9]*\t?\t.*/Q/' -e 's/^[0-9]*\t[0-9].*/V/' \
    "$report_e" | head -n 16 | tr -d '\n')"
[ "$kinds" = "ppPVVVVVQQppPVVV" ] || fail "no renewal in the demo's report: $kinds"

# Over TLS, with throw-away certificates: the same lines as a plain run, the
# amounts aside (they grow with the time of the poll), and the cookie lines
# aside, which over HTTPS name what the store sends back, in the browser's
# form.
"$demo" --tls >"$work/f.out" 2>"$work/f.err" || fail "demo over TLS: $(cat "$work/f.out" "$work/f.err")"
report_f="$(sed -n 's/^# 2 report lines in //p' "$work/f.out")"
shape() { sed -e 's/^[0-9]*\t[0-9]*\t[0-9]*\t[0-9]*\t[0-9]*\t[0-9]*\t$/report line/' -e 's/^\(# [a-z0-9]* ssid: \).*/\1cookies/' "$1"; }
[ -n "$report_f" ] && [ "$(shape "$report_f")" = "$(shape "$report_a")" ] ||
    fail "the report over TLS differs from the plain one: $(cat "$report_f")"

[ "$failed" -eq 0 ] && echo "demo_test: passed"
exit "$failed"
