#!/usr/bin/env bash
# The page in a real browser, headless Chromium, which loads it from the
# file with the network shut; the DOM it built must hold the last values.
# Skips (77) where Chromium is not installed; scripts/test installs it.
#
# Of a report: the program makes the page of a report (UTF-16, CR LF, "?"
# polls, an outage, a renewal), and the DOM holds the last values, the
# table and the charts' points.
#   tests/page_browser_test.sh VILLAGE_WATCH [SCREENSHOT.png]
# Of a watch: the watcher built for the stand-in world (its BUILD_DIR
# holds the world) keeps the page with --page over two runs of one poll
# each, and the DOM holds the last poll's values, both polls and both
# sign-ins.
#   tests/page_browser_test.sh --world BUILD_DIR VILLAGE_WATCH_SANDBOX
#
# VILLAGE_WATCH may be a command ("wine build/windows/village-watch.exe").
set -uo pipefail
usage="usage: tests/page_browser_test.sh VILLAGE_WATCH [SCREENSHOT.png] | --world BUILD_DIR VILLAGE_WATCH_SANDBOX"
world_build=""
if [ "${1:-}" = --world ]; then
    world_build="${2:?$usage}"
    watcher="${3:?$usage}"
    shot=""
else
    watcher="${1:?$usage}"
    shot="${2:-}"
fi
browser="$(command -v chromium || true)"
[ -n "$browser" ] || { echo "chromium is not installed: skipped"; exit 77; }
work="$(mktemp -d)"
browser_pid=""
world_pid=""
cleanup() {
    [ -n "$browser_pid" ] && kill "$browser_pid" 2>/dev/null && wait "$browser_pid" 2>/dev/null
    [ -n "$world_pid" ] && kill "$world_pid" 2>/dev/null && wait "$world_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() {
    echo "FAILED: $*" >&2
    failed=1
}

# Chromium with a profile of its own, no network (a namespace without one
# where the system allows it, and a proxy and resolver that lead nowhere);
# timeout stops it by its pid should it hang, as the cleanup does.
run_browser() { # OUTPUT ARGS...
    local output="$1" net=()
    shift
    unshare -rn true 2>/dev/null && net=(unshare -rn)
    timeout 120 "${net[@]}" "$browser" --headless --no-sandbox --disable-gpu --disable-background-networking \
        --disable-component-update --disable-sync --no-first-run --user-data-dir="$work/profile" \
        --proxy-server=127.0.0.1:9 --host-resolver-rules="MAP * ~NOTFOUND" \
        "$@" "file://$work/village.html" >"$output" 2>"$work/browser.err" &
    browser_pid=$!
    wait "$browser_pid"
    local status=$?
    browser_pid=""
    return "$status"
}

if [ -n "$world_build" ]; then
    source "$(dirname "$0")/../scripts/lib.sh"
    : >"$work/world.log.out"
    start_world "$world_build" "$work/world.log" || exit 1
    # Two runs, each signing in and polling once (a negative interval); the
    # second takes up the history the first left in the page.
    for run in 1 2; do
        # shellcheck disable=SC2086 # the program may be a command with words
        (cd "$work" && $watcher --page village.html watcher@example.com 's3cret pass' -1) \
            >"$work/out$run" 2>"$work/err$run" ||
            { fail "run $run of the watcher: $(cat "$work/out$run" "$work/err$run")"; exit 1; }
    done
    # Neither run says anything of the page (that it cannot be written, that
    # its history is not taken up).
    grep -q "village\.html" "$work/err1" "$work/err2" && fail "the runs say of the page: $(cat "$work/err1" "$work/err2")"
    run_browser "$work/dom.html" --dump-dom || fail "chromium: $(tail -n 5 "$work/browser.err")"
    dom="$(cat "$work/dom.html")"
    # Each run's report line: Unix time and the five amounts.
    IFS=$'\t' read -r first_time _ <<<"$(tr -d '\r' <"$work/out1" | grep -v '^#' | tail -n 1)"
    IFS=$'\t' read -r last_time wood stone iron rice population <<<"$(tr -d '\r' <"$work/out2" | grep -v '^#' | tail -n 1)"
    [ -n "$population" ] && [ "$first_time" -le "$last_time" ] 2>/dev/null ||
        fail "no report lines: $(cat "$work/out1" "$work/out2")"
    for field in wood:$wood stone:$stone iron:$iron rice:$rice population:$population; do
        grep -q "<li id=\"now-${field%%:*}\">.*<span class=\"value\">${field#*:}</span>" <<<"$dom" ||
            fail "no ${field%%:*} ${field#*:} of the last poll"
    done
    grep -q "<h1>village</h1>" <<<"$dom" && grep -q "<strong>${VILLAGE_WATCH_GAME_WORLD_HOST#http://}</strong>" <<<"$dom" ||
        fail "no watcher or world"
    grep -q "<circle class=\"last wood\"[^>]*data-value=\"$wood\"" <<<"$dom" || fail "no last point of wood"
    # The table, the newest poll first, and the first run's poll after it.
    stamp() { date -u -d "@$1" +%Y-%m-%dT%H:%M:%SZ; }
    rows="$(grep -o '<tr><th scope="row"><time datetime="[^"]*"' <<<"$dom" | sed 's/.*datetime="//; s/"$//')"
    [ "$rows" = "$(stamp "$last_time")
$(stamp "$first_time")" ] || fail "the table's polls: $rows"
    grep -q '<pre hidden="" id="history">' <<<"$dom" && grep -q "^end 2 2$" <<<"$dom" ||
        fail "the data block has not both polls and sign-ins: $(grep '^end' <<<"$dom")"
    [ "$failed" -eq 0 ] && echo "page_browser_test: the page of a watch in chromium holds the last poll's values"
    exit "$failed"
fi

# Polls five minutes apart, so that every poll has a column of the chart
# (one per four minutes): 60 polls, three "?" polls, 27, an outage of 50
# minutes, a renewal, 20 more. The last line is cut, as while the watcher
# writes it.
t0=1765000000
{
    printf '# Ppasswd: # mixi ssid: BF_SESSION=***; BF_STAMP=***\n# 3gokushi ssid: SSID=***;\n# interval =  300\n'
    for i in $(seq 0 119); do
        t=$((t0 + i * 300))
        if [ "$i" -ge 60 ] && [ "$i" -le 62 ]; then
            printf '%s\t?\t?\t?\t?\t?\t\n' "$t"
        elif [ "$i" -ge 90 ] && [ "$i" -le 99 ]; then
            [ "$i" -eq 99 ] && printf '# 3gokushi ssid: SSID=***;\n'
        else
            printf '%s\t%s\t%s\t%s\t%s\t%s\t\n' "$t" $((1000 + 2 * i)) $((800 + i)) $((1200 + 3 * i)) \
                $((900 + 2 * i)) $((250 + i / 40))
        fi
    done
    printf '%s\t12' $((t0 + 120 * 300))
} | sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$work/village.tsv"

# shellcheck disable=SC2086 # the program may be a command with words
(cd "$work" && $watcher --world m7.3gokushi.jp --from-report village.tsv) >"$work/out" 2>"$work/err" ||
    { fail "the page was not made: $(cat "$work/out" "$work/err")"; exit 1; }
[ "$(tr -d '\r' <"$work/out")" = village.html ] || fail "standard output: $(cat "$work/out")"
grep -q "its last line has no line end yet" "$work/err" || fail "standard error: $(cat "$work/err")"

run_browser "$work/dom.html" --dump-dom || fail "chromium: $(tail -n 5 "$work/browser.err")"
dom="$(cat "$work/dom.html")"

# The last values, as the browser's DOM holds them.
last_wood=$((1000 + 2 * 119)) last_iron=$((1200 + 3 * 119))
grep -q "<li id=\"now-wood\">.*<span class=\"value\">$last_wood</span>" <<<"$dom" || fail "no wood $last_wood"
grep -q "<li id=\"now-iron\">.*<span class=\"value\">$last_iron</span>" <<<"$dom" || fail "no iron $last_iron"
grep -q "<li id=\"now-wood\">.*+24 per hour" <<<"$dom" || fail "no gain of wood"
grep -q "<h1>village</h1>" <<<"$dom" && grep -q "<strong>m7.3gokushi.jp</strong>" <<<"$dom" ||
    fail "no watcher or world"
# Six charts; the lines of wood: 60 polls, then 27 after the "?" polls, then
# 20 after the outage; each point is "x,y".
[ "$(grep -o '<svg class="chart"' <<<"$dom" | wc -l)" = 6 ] || fail "not six charts"
wood="$(grep -o '<path class="series wood" d="[^"]*"' <<<"$dom" | head -n 1)"
[ "$(grep -o M <<<"$wood" | wc -l)" = 3 ] && [ "$(grep -o , <<<"$wood" | wc -l)" = 107 ] ||
    fail "the wood chart's points: $wood"
grep -q "<circle class=\"last wood\"[^>]*data-value=\"$last_wood\"" <<<"$dom" || fail "no last point of wood"
[ "$(grep -o '<rect class="gap"' <<<"$dom" | wc -l)" = 12 ] || fail "not two shaded stretches in each chart"
[ "$(grep -o '<line class="sign-in"' <<<"$dom" | wc -l)" = 12 ] || fail "not two sign-ins in each chart"
# The table for screen readers: its caption, its headers, the newest poll first.
grep -q "<caption>The last polls" <<<"$dom" && grep -q '<th scope="col">population</th>' <<<"$dom" ||
    fail "no table of polls"
grep -A 1 "^<tbody>" <<<"$dom" | grep -q "^<tr><th scope=\"row\"><time datetime=\"$(date -u -d @$((t0 + 119 * 300)) +%Y-%m-%dT%H:%M:%SZ)\"" ||
    fail "the table's first row is not the last poll"
# The data block, read by the browser as inert text: 110 polls with the
# "?" ones, and the two sign-ins.
grep -q '<pre hidden="" id="history">' <<<"$dom" && grep -q "^end 110 2$" <<<"$dom" || fail "no data block"

if [ -n "$shot" ]; then
    run_browser "$work/shot.out" --window-size=1100,2700 --hide-scrollbars --screenshot="$work/page.png" ||
        fail "chromium: $(tail -n 5 "$work/browser.err")"
    [ -s "$work/page.png" ] && cp "$work/page.png" "$shot" || fail "no screenshot"
fi
[ "$failed" -eq 0 ] && echo "page_browser_test: the page in chromium holds its values and points"
exit "$failed"
