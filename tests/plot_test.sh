#!/usr/bin/env bash
# scripts/plot, and the gnuplot program it runs, on reports as a watcher
# leaves them: progress lines, "?" fields, a last line cut off by a watcher
# that is still running, and the encodings and line ends of Windows.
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

# As Windows PowerShell's Tee-Object saves it: UTF-16 with a byte-order
# mark and CR LF line ends; and UTF-8 with a mark and CR LF.
for encoding in UTF-16LE UTF-16BE UTF-8; do
    printf '%s' "$clean" | sed 's/$/\r/' | iconv -f UTF-8 -t "$encoding" >"$work/body"
    case "$encoding" in
    UTF-16LE) printf '\xff\xfe' ;; UTF-16BE) printf '\xfe\xff' ;; UTF-8) printf '\xef\xbb\xbf' ;;
    esac | cat - "$work/body" >"$work/windows.tsv"
    if ! TZ=UTC "$plot" "$work/windows.tsv" "$work/windows.png" 2>"$work/err"; then
        fail "report in $encoding with a mark: $(cat "$work/err")"
    elif ! cmp -s "$work/windows.png" "$work/clean.png"; then
        fail "report in $encoding with a mark: another picture than the clean report's"
    else
        passed=$((passed + 1))
    fi
done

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

# Synthetic reports of a run of minutes, of hours and of several days, each
# with an outage: "?" polls, a stretch without lines, or both. With
# PLOT_TEST_KEEP=DIR their pictures are kept there.
synthetic() { # NAME INTERVAL POLLS: report on standard output
    awk -v name="$1" -v interval="$2" -v polls="$3" 'BEGIN {
        print "# mixi ssid: BF_SESSION=***;"
        print "# 3gokushi ssid: SSID=***;"
        print "# interval =  " interval
        for (i = 0; i < polls; ++i) {
            t = 1765000000 + i * interval
            # A little jitter, as polls take their time: no break for it.
            if (i % 7 == 3) t += int(interval / 10)
            wood = 1200 + i % 500 * 3; stone = 980 + i % 400 * 2
            iron = 1500 + i % 300 * 2; rice = 2200 + i % 600 * 4
            people = name == "minutes" ? 340 : 340 + int(i * 10 / polls)
            line = t "\t" wood "\t" stone "\t" iron "\t" rice "\t" people "\t"
            if (name == "minutes" && i == 30) line = t "\t?\t?\t?\t?\t?\t"
            if (name == "minutes" && i == 45) line = t "\t" wood "\t?\t" iron "\t" rice "\t" people "\t"
            if (name != "minutes" && i >= polls * 0.4 && i < polls * 0.45) continue
            if (name == "days" && i >= polls * 0.7 && i < polls * 0.72) line = t "\t?\t?\t?\t?\t?\t"
            print line
        }
    }'
}

# How many pieces curve N of the amounts in an SVG picture is drawn in: a
# move to a point other than where the curve stood; the first piece is the
# key's sample. The amounts are the first panel, whose ids end in "a".
pieces() { # SVG N
    awk -v n="$2" '
        index($0, "id=\"gnuplot_plot_") { inside = index($0, "id=\"gnuplot_plot_" n "a\"") > 0 }
        inside { text = text " " $0 }
        END {
            # Path data may run over several lines.
            while (match(text, /d=\x27[^\x27]*\x27/)) {
                d = substr(text, RSTART + 3, RLENGTH - 4)
                text = substr(text, RSTART + RLENGTH)
                gsub(/[ \t\n]+/, " ", d)
                count = split(d, words, " ")
                for (i = 1; i <= count; ++i) {
                    w = words[i]
                    if (w !~ /^[ML][0-9.]+,[0-9.]+$/)
                        continue
                    if (substr(w, 1, 1) == "M" && substr(w, 2) != at)
                        ++moves
                    at = substr(w, 2)
                }
            }
            print moves - 1
        }
    ' "$1"
}

# The labels of the time axis (a date and a time below it make one), and
# of the population axis.
time_labels() {
    grep -o '>[0-9][0-9][:-][0-9][0-9][^<]*<' "$1" | tr -d '<>' | sed -z 's/\(-[0-9][0-9]\)\n/\1 /g'
}
population_labels() {
    grep -A1 'text-anchor="start"' "$1" | grep -o '>[^<>]*</tspan>' | sed 's/<.*//; s/>//'
}

for entry in "minutes 10 60 2 3 HH:MM" "hours 30 960 2 2 HH:MM" "days 60 5760 3 3 MM-DD"; do
    read -r name interval polls wood_pieces stone_pieces label <<<"$entry"
    synthetic "$name" "$interval" "$polls" > "$work/$name.tsv"
    for picture in png svg; do
        if ! TZ=UTC "$plot" "$work/$name.tsv" "$work/$name.$picture" 2>"$work/err" ||
            [ -s "$work/err" ]; then
            fail "$name report as $picture: $(cat "$work/err")"
            continue 2
        fi
    done
    is_png "$work/$name.png" || fail "$name report gives no PNG"
    [ -n "${PLOT_TEST_KEEP:-}" ] && cp "$work/$name.png" "$PLOT_TEST_KEEP/plot-$name.png"
    got="$(pieces "$work/$name.svg" 1) $(pieces "$work/$name.svg" 2)"
    [ "$got" = "$wood_pieces $stone_pieces" ] ||
        fail "$name: wood and stone in $got pieces, not $wood_pieces $stone_pieces"
    labels="$(time_labels "$work/$name.svg")"
    count="$(wc -l <<<"$labels")"
    pattern='^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]$'
    [ "$label" = "HH:MM" ] && pattern='^[0-9][0-9]:[0-9][0-9]$'
    [ "$label" = "MM-DD" ] && pattern='^12-[0-9][0-9]\( [0-9][0-9]:[0-9][0-9]\)\?$'
    if [ "$count" -lt 4 ] || [ "$count" -gt 12 ] || [ "$(sort -u <<<"$labels" | wc -l)" -ne "$count" ] ||
        grep -qv "$pattern" <<<"$labels"; then
        fail "$name: time labels not $label, 4 to 12 of them, each once: $(echo $labels)"
    fi
    if grep -qv '^[0-9][0-9]*$' <<<"$(population_labels "$work/$name.svg")"; then
        fail "$name: population labels not whole numbers: $(echo $(population_labels "$work/$name.svg"))"
    fi
    passed=$((passed + 1))
done

# A gap is measured in intervals: a slow poll is no outage.
printf '# interval =  30\n' > "$work/slow.tsv"
for t in 1765000000 1765000030 1765000120 1765000150; do
    printf '%s\t1\t2\t3\t4\t5\t\n' "$t" >> "$work/slow.tsv"
done
TZ=UTC "$plot" "$work/slow.tsv" "$work/slow.svg" 2>"$work/err" &&
    [ "$(pieces "$work/slow.svg" 1)" = 1 ] && passed=$((passed + 1)) ||
    fail "three intervals without a line break the curve: $(cat "$work/err")"

# A single poll: a minute either side, a handful of time labels, and the
# gains' panel says there is nothing to draw yet.
printf '# interval =  30\n1765000000\t1200\t980\t1500\t2200\t340\t\n' > "$work/one.tsv"
if ! TZ=UTC "$plot" "$work/one.tsv" "$work/one.svg" >"$work/out" 2>"$work/err" || [ -s "$work/err" ]; then
    fail "one poll: $(cat "$work/err")"
else
    labels="$(time_labels "$work/one.svg")"
    count="$(wc -l <<<"$labels")"
    if [ "$count" -lt 4 ] || [ "$count" -gt 12 ] || ! grep -q 'no two polls in a row yet' "$work/one.svg"; then
        fail "one poll: $count time labels: $(echo $labels)"
    elif [ "$(cat "$work/out")" != "$work/one.svg" ]; then
        fail "one poll: prints \"$(cat "$work/out")\", not the picture's name"
    else
        passed=$((passed + 1))
    fi
fi

# The gains per hour as the gnuplot program computes them, written as a
# table: between polls that follow each other, none across a "?", a gap of
# more than three intervals or a blank line.
gp="$(dirname "$plot")/../docs/village-watch.gp"
gains_report=$'# interval =  30\n1765000000\t100\t200\t300\t400\t50\t\n1765000030\t110\t?\t310\t410\t50\t\n'
gains_report+=$'1765000060\t120\t205\t320\t420\t51\t\n1765000200\t130\t210\t330\t430\t51\t\n'
gains_report+=$'# interval =  30\n1765000230\t140\t215\t300\t440\t52\t\n\n1765000260\t150\t220\t310\t450\t52\t\n'
gains_report+=$'1765000290\t155\t230\t320\t?\t52\t\n'
expected=$'1765000000 - - - -\n1765000030 1200.00 - 1200.00 1200.00\n1765000060 1200.00 - 1200.00 1200.00
1765000200 - - - -\n1765000230 1200.00 600.00 -3600.00 1200.00\n1765000260 - - - -
1765000290 600.00 1200.00 1200.00 -'
printf '%s' "$gains_report" > "$work/gains.tsv"
if ! gnuplot -e "report='$work/gains.tsv'; rates='$work/gains.table'" "$gp" 2>"$work/err"; then
    fail "gains table: $(cat "$work/err")"
else
    got="$(grep -v '^#' "$work/gains.table" | grep . | tr -s ' \t' ' ' | sed 's/^ //; s/ $//; s/nan/-/g')"
    [ "$got" = "$expected" ] && passed=$((passed + 1)) || fail "gains table: $got"
fi

# The gnuplot program alone, as gnuplot for Windows runs it, on the same
# report as a watcher on Windows or one still writing leaves it: the gains
# and the picture must be those of the clean report. A cut line drawn would
# show as a steep drop in the gains, and a UTF-16 report read as bytes has
# no values at all. Each entry: name|encoding|mark|line ends|cut last line.
gnuplot -e "report='$work/gains.tsv'; out='$work/gains.png'" "$gp" >/dev/null 2>"$work/err" ||
    fail "gains picture: $(cat "$work/err")"
gp_cases=(
    "cut after the population|UTF-8||LF|"$'1765000320\t160\t225\t330\t460\t53'
    "cut inside the time|UTF-8||LF|17650003"
    "CR LF|UTF-8||CRLF|"
    "UTF-8 with a mark, CR LF, cut|UTF-8|\xef\xbb\xbf|CRLF|"$'1765000320\t16'
    "UTF-16 LE with a mark, CR LF (Windows PowerShell 5)|UTF-16LE|\xff\xfe|CRLF|"
    "UTF-16 LE with a mark, CR LF, cut|UTF-16LE|\xff\xfe|CRLF|"$'1765000320\t160\t225\t330\t460\t53'
    "UTF-16 BE with a mark|UTF-16BE|\xfe\xff|LF|"
    "UTF-16 LE without a mark|UTF-16LE||LF|"
)
for entry in "${gp_cases[@]}"; do
    IFS='|' read -r name encoding mark ends cut <<<"$entry"
    {
        printf "$mark"
        printf '%s' "$gains_report$cut" | if [ "$ends" = CRLF ]; then sed 's/$/\r/'; else cat; fi |
            iconv -f UTF-8 -t "$encoding"
    } >"$work/windows.tsv"
    rm -f "$work/windows.table" "$work/windows.png"
    if ! gnuplot -e "report='$work/windows.tsv'; rates='$work/windows.table'" "$gp" 2>"$work/err" ||
        ! gnuplot -e "report='$work/windows.tsv'; out='$work/windows.png'" "$gp" >/dev/null 2>>"$work/err"; then
        fail "gnuplot program on $name: $(cat "$work/err")"
        continue
    fi
    got="$(grep -v '^#' "$work/windows.table" | grep . | tr -s ' \t' ' ' | sed 's/^ //; s/ $//; s/nan/-/g')"
    if [ "$got" != "$expected" ]; then
        fail "gnuplot program on $name: gains $got"
    elif ! cmp -s "$work/windows.png" "$work/gains.png"; then
        fail "gnuplot program on $name: another picture than the clean report's"
    else
        passed=$((passed + 1))
    fi
done

# Nothing complete to draw: the program says so and draws nothing.
printf '\xff\xfe' >"$work/none.tsv"
printf '# interval =  30\r\n1765000000\t100\t2' | iconv -f UTF-8 -t UTF-16LE >>"$work/none.tsv"
if gnuplot -e "report='$work/none.tsv'" "$gp" >"$work/out" 2>&1 || [ -e "$work/none.png" ] ||
    ! grep -q "^village-watch.gp: no complete poll lines in $work/none.tsv\$" "$work/out"; then
    fail "gnuplot program on a report without a complete poll: $(cat "$work/out")"
else
    passed=$((passed + 1))
fi

if "$plot" --help | grep -q '^usage: scripts/plot REPORT \[OUT\]$'; then
    passed=$((passed + 1))
else
    fail "--help"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
