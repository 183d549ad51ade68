#!/usr/bin/env bash
# scripts/plot on reports as a watcher leaves them: progress lines, "?"
# fields, and a last line cut off by a watcher that is still running.
#
#   tests/plot_test.sh [PATH/TO/plot]
set -uo pipefail
plot="${1:-$(cd "$(dirname "$0")/.." && pwd)/scripts/plot}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

fail() {
    echo "FAILED: $*" >&2
    failed=$((failed + 1))
}

is_png() {
    [ "$(od -An -tx1 -N8 "$1" 2>/dev/null | tr -d ' \n')" = "89504e470d0a1a0a" ]
}

progress=$'# mixi ssid: BF_SESSION=***;\n# 3gokushi ssid: SSID=***;\n# interval =  30\n'
polls=""
for i in $(seq 0 11); do
    polls+="$((1765000000 + 30 * i))"$'\t'"$((1200 + 90 * i))"$'\t'"$((980 + 60 * i))"$'\t'
    polls+="$((1500 + 60 * i))"$'\t'"$((2200 + 120 * i))"$'\t'"$((340 + 3 * i))"$'\t\n'
done
# A poll whose page showed nothing, and one that lacked the stone.
polls+=$'1765000360\t?\t?\t?\t?\t?\t\n1765000390\t2300\t?\t2280\t3760\t379\t\n'
clean="$progress$polls"

TZ=UTC "$plot" <(printf '%s' "$clean") "$work/clean.png" 2>"$work/err" ||
    fail "clean report: $(cat "$work/err")"
is_png "$work/clean.png" && passed=$((passed + 1)) || fail "clean report gives no PNG"

# Each report holds the clean polls and lines that must not be drawn, so
# its picture must be the clean one, byte for byte: a line drawn by mistake
# moves the time span in the title or a curve.
cases=(
    "cut after the population|$clean"$'1765000420\t2390\t2000\t2340\t3880\t34'
    "cut inside the fields|$clean"$'1765000420\t2390\t20'
    "cut inside the time|$clean"$'17650'
    "cut progress line|$clean"$'# interv'
    "cut line later ended by a restart|$progress"$'1765000420\t23\n'"$polls"
    "progress lines between polls|$progress${polls/$'\n'/$'\n# interval =  30\n'}"
)
for entry in "${cases[@]}"; do
    name="${entry%%|*}"
    printf '%s' "${entry#*|}" > "$work/case.tsv"
    if ! TZ=UTC "$plot" "$work/case.tsv" "$work/case.png" 2>"$work/err"; then
        fail "$name: $(cat "$work/err")"
    elif ! is_png "$work/case.png"; then
        fail "$name: no PNG"
    elif ! cmp -s "$work/case.png" "$work/clean.png"; then
        fail "$name: drew more or less than the complete polls"
    else
        passed=$((passed + 1))
    fi
    rm -f "$work/case.png"
done

# Without OUT the picture goes beside the report, its extension replaced.
mkdir -p "$work/run.d"
for report in "run.d/report.tsv:run.d/report.png" "run.d/report:run.d/report.png"; do
    printf '%s' "$clean" > "$work/${report%%:*}"
    if TZ=UTC "$plot" "$work/${report%%:*}" 2>"$work/err" && is_png "$work/${report#*:}"; then
        passed=$((passed + 1))
    else
        fail "default output for ${report%%:*}: $(cat "$work/err")"
    fi
    rm -f "$work/${report#*:}"
done

# Nothing complete to draw is an error, not an empty picture.
printf '%s' "$progress"$'1765000000\t1200\t98' > "$work/empty.tsv"
if TZ=UTC "$plot" "$work/empty.tsv" "$work/empty.png" 2>/dev/null || [ -e "$work/empty.png" ]; then
    fail "report without a complete poll"
else
    passed=$((passed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
