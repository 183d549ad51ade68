# Draws a village-watch report: the four resources and the population over
# time and, under them, each resource's gain per hour. scripts/plot runs it
# on Linux; with gnuplot for Windows it draws the same picture:
#
#   gnuplot -e "report='village.tsv'" village-watch.gp
#   gnuplot -e "report='village.tsv'; offset=9*3600; zone='JST'" village-watch.gp
#
# Variables, given with -e before the file; all but report may be left out:
#   report    the report as the watcher writes it: ASCII, UTF-8 or UTF-16
#             (what Windows PowerShell 5 saves), LF or CR LF line ends
#   out       the picture, .png or .svg; by default the report's name with
#             its extension replaced by .png
#   offset    seconds added to the Unix times to show a local clock (32400
#             for Japan); 0, UTC, by default
#   zone      the name of that clock in the title; "UTC" by default
#   interval  the pause between polls in seconds; by default the shortest
#             spacing of the polls
#   rates     a file to write the gains per hour to as a table (time, wood,
#             stone, iron, rice), instead of drawing
#
# Lines beginning with "#" are left out, and so is a last line without its
# line end, which a watcher that is still running is writing. A "?" field
# breaks its curve, and so does a blank line or more than three intervals
# without a poll; a gain is drawn only between two polls that follow each
# other so.

if (!exists("report")) {
    print "village-watch.gp: give the report: gnuplot -e \"report='village.tsv'\" village-watch.gp"
    exit
}
if (!exists("offset")) offset = 0
if (!exists("zone")) zone = "UTC"
if (!exists("out")) {
    dot = 0
    do for [i = 1:strlen(report)] {
        if (report[i:i] eq ".") { dot = i }
        if (report[i:i] eq "/" || report[i:i] eq "\\") { dot = 0 }
    }
    out = (dot > 1 ? report[1:dot - 1] : report) . ".png"
}

# The report is read byte by byte and its complete poll lines are kept in
# $polls, as the rest of this program reads them: a running watcher leaves
# its last line without a line end, Windows PowerShell 5 saves a report as
# UTF-16, and Windows ends lines with CR LF, none of which gnuplot's own
# reading of a text file copes with.
#
# A poll line is a Unix time and five values (a number or "?", which is
# written as NaN to break that curve), each ended by a tab; a line with
# anything else (a "#" progress line, a line cut short) is left out. A
# blank line is kept: it breaks every curve.
undefine STATS_records
stats report binary format="%uchar" using 1 nooutput
bytes = exists("STATS_records") ? STATS_records : 0
# No poll line is shorter than 13 bytes with its line end.
array lines[bytes / 13 + 1]
kept = 0; blank = 1
# encoding: 1 bytes (ASCII or UTF-8), 2 UTF-16 little-endian, 3 big-endian;
# half holds the first byte of a UTF-16 unit.
position = 0; encoding = 1; half = -1
text = ""; field = ""; fields = 0; other = 0; units = 0
whole(s) = strlen(s) > 0 && strstrt(s, "?") == 0 && strstrt(s, "-") == 0
number_word(s) = s eq "?" || whole(s) || (s[1:1] eq "-" && whole(s[2:]))
end_field(u) = (other = other || !(fields == 0 ? whole(field) : fields < 6 ? number_word(field) : 1), \
               text = fields >= 6 ? text : fields == 0 ? field : \
                      text . "\t" . (field eq "?" ? "NaN" : field), \
               fields = fields + 1, field = "", 0)
end_line(u) = (units == 0 ? (blank ? 0 : (kept = kept + 1, lines[kept] = "", blank = 1)) : \
              !other && fields >= 6 && field eq "" ? (kept = kept + 1, lines[kept] = text, blank = 0) : 0, \
              text = "", field = "", fields = 0, other = 0, units = 0, 0)
unit(u) = u == 10 ? end_line(u) : u == 13 ? 0 : \
          (units = units + 1, other ? 0 : u == 9 ? end_field(u) : \
           (u >= 48 && u <= 57) || u == 45 || u == 63 ? (field = field . sprintf("%c", u), 0) : \
           (other = 1, 0))
# A byte-order mark (FF FE, FE FF or UTF-8's EF BB BF) is read and left out;
# so is UTF-16 without one, told by a NUL byte among the first two.
byte(b) = (position = position + 1, \
    position == 1 && (b == 255 || b == 254) ? (encoding = b == 255 ? 2 : 3, 0) : \
    position == 1 && b == 0 ? (encoding = 3, half = 0, 0) : \
    position == 2 && encoding > 1 && half < 0 ? 0 : \
    position == 2 && b == 0 ? (encoding = 2, 0) : \
    encoding == 1 ? (position <= 3 && b >= 128 ? 0 : unit(b)) : \
    half < 0 ? (half = b, 0) : \
    (u = encoding == 2 ? half + 256 * b : 256 * half + b, half = -1, unit(u)))
if (bytes > 0) {
    stats report binary format="%uchar" using (byte($1)) nooutput
}
if (kept == 0) {
    print sprintf("village-watch.gp: no complete poll lines in %s", report)
    exit status 1
}
set print $polls
do for [i = 1:kept] { print lines[i] }
unset print
undefine lines
set datafile separator "\t"

# One pass for the figures the axes are set from: the span of the polls,
# the lowest and highest value of each field, the shortest spacing.
array low[6]
array high[6]
do for [c = 2:6] { low[c] = NaN; high[c] = NaN }
first = NaN; last = NaN; shortest = NaN; polls = 0
seen(c, v) = (v == v ? (low[c] = low[c] == low[c] && low[c] <= v ? low[c] : v, \
                        high[c] = high[c] == high[c] && high[c] >= v ? high[c] : v) : 0)
note(t) = (shortest = t > last && !(shortest <= t - last) ? t - last : shortest, \
           first = first == first ? first : t, last = t, polls = polls + 1, \
           seen(2, column(2)), seen(3, column(3)), seen(4, column(4)), \
           seen(5, column(5)), seen(6, column(6)), t)
stats $polls using (note($1)) nooutput
if (!exists("interval") || !(interval >= 1)) interval = shortest >= 1 ? shortest : 1

# State carried from one line to the next while a curve is read, afresh at
# the start of the file for each curve. A curve breaks where the report
# breaks it (a blank line) or where it fell silent for more than three
# intervals; a break of the latter kind costs the poll after it, which
# scripts/plot avoids by marking such breaks with a blank line itself.
array before[6]
previous_time = NaN; previous_block = -1; broken = 0; since = NaN
step(t) = (column(0) == 0 ? (previous_time = NaN, previous_block = -1, \
                             before[2] = before[3] = before[4] = before[5] = before[6] = NaN) : 0, \
           since = t - previous_time, \
           broken = column(-1) != previous_block || !(since > 0) || since > 3 * interval, \
           silent = column(-1) == previous_block && since > 3 * interval, \
           previous_time = t, previous_block = column(-1), t)
amount(c) = silent ? NaN : column(c)
gain(c) = (g = broken ? NaN : (column(c) - before[c]) * 3600.0 / since, before[c] = column(c), g)

# The range of the gains, for a panel that has a line to draw: gnuplot
# warns about a range of one value, and fails on a plot without any.
array gains[6]
do for [c = 2:5] { gains[c] = 0 }
gain_seen(c) = (g = gain(c), g == g ? gains[c] = gains[c] + 1 : 0)
stats $polls using (step($1), gain_seen(2), gain_seen(3), gain_seen(4), gain_seen(5), 0) nooutput
# Spending shows as a steep drop between two polls (a thousand spent in 30 s
# is -120000 an hour) and would flatten the production beside it: the range
# is set from the quartiles of the gains, with 0 in it, and a drop runs off
# the bottom of the panel.
gains_low = NaN; gains_high = NaN
do for [c = 2:5] {
    if (gains[c] > 0) {
        stats $polls using (step($1), gain(c)) nooutput
        spread = STATS_up_quartile - STATS_lo_quartile
        low_here = STATS_lo_quartile - 3 * spread
        high_here = STATS_up_quartile + 3 * spread
        gains_low = gains_low <= low_here ? gains_low : low_here
        gains_high = gains_high >= high_here ? gains_high : high_here
    }
}
if (gains_low == gains_low) {
    gains_low = gains_low < 0 ? gains_low : 0
    gains_high = gains_high > 0 ? gains_high : 0
    margin = gains_high - gains_low > 0 ? (gains_high - gains_low) / 10.0 : 1
    gains_low = gains_low < 0 ? gains_low - margin : gains_low
    gains_high = gains_high + margin
}

if (exists("rates")) {
    set table rates
    # Whole seconds and gains to a hundredth, so that a table reads alike
    # wherever it is written.
    number(v) = v == v ? sprintf("%.2f", v) : "-"
    plot $polls using (sprintf("%d", step($1))):(number(gain(2))):(number(gain(3))):(number(gain(4))):(number(gain(5))) with table
    unset table
    exit
}

# Whole-number labels at a round step (1, 2, 5, 10, 20, 25, 50, ...), about
# eight of them.
round_step(range) = range <= 8 ? 1 : \
    (unit = 10 ** floor(log10(range / 8.0)), \
     range <= 8 * unit ? unit : range <= 16 * unit ? 2 * unit : \
     range <= 20 * unit && unit >= 10 ? 2.5 * unit : range <= 40 * unit ? 5 * unit : 10 * unit)

# Time labels at a round step, about eight over the span drawn, written as
# the step needs them: seconds for a run of minutes, the hour for hours, the
# date for days. A single poll is drawn with a minute either side.
span = last - first
from = first + offset - (span == 0 ? 60 : 0)
to = last + offset + (span == 0 ? 60 : 0)
time_step = 604800
do for [s in "1 2 5 10 15 30 60 120 300 600 900 1800 3600 7200 10800 21600 43200 86400 172800 604800"] {
    if (time_step == 604800 && s * 8 >= to - from) { time_step = s + 0 }
}
time_format = time_step < 60 ? "%H:%M:%S" : to - from < 86400 ? "%H:%M" : \
              time_step < 86400 ? "%m-%d\n%H:%M" : "%m-%d"

# Only the curves with a value somewhere: an empty one would only warn.
resources_low = NaN; resources_high = NaN; drawn = ""
do for [c = 2:5] {
    if (low[c] == low[c]) {
        drawn = drawn . " " . c
        resources_low = resources_low <= low[c] ? resources_low : low[c]
        resources_high = resources_high >= high[c] ? resources_high : high[c]
    }
}
if (!(resources_low == resources_low) && !(low[6] == low[6])) {
    print sprintf("village-watch.gp: no values in %s (every field is \"?\")", report)
    exit status 1
}

if (out[strlen(out) - 3:] eq ".svg") {
    set terminal svg size 1000,800 font "Sans,10" background "white"
} else {
    set terminal pngcairo size 1000,800 font "Sans,10"
}
set output out
clock(t) = strftime("%Y-%m-%d %H:%M:%S", t + offset)
names = "wood stone iron rice population"
array colours[6] = ["", "#8c564b", "#7f7f7f", "#1f77b4", "#bcbd22", "#d62728"]
# Points help while there are few polls and clutter once there are many.
if (polls > 100) { set style data lines } else { set style data linespoints }
set pointsize 0.6

set multiplot title sprintf("village-watch: %s to %s (local time, %s)", clock(first), clock(last), zone)
set xdata time
set timefmt "%s"
set xrange [from:to]
set xtics time_step
set grid
set lmargin 10
set rmargin 10

# The amounts; their time axis is the one of the gains below.
set tmargin at screen 0.90
set bmargin at screen 0.42
set format x ""
set ylabel "resources"
set ytics nomirror
set key at screen 0.5, 0.925 center horizontal
if (resources_low == resources_low) {
    if (resources_low == resources_high) { set yrange [resources_low - 1:resources_high + 1] }
    set ytics round_step(resources_high - resources_low)
    set format y "%.0f"
}
if (low[6] == low[6]) {
    # The population's range reaches a step beyond its values, so that its
    # curve does not run along the frame.
    set y2label "population"
    set y2range [low[6] - 1:high[6] + 1]
    set y2tics round_step(high[6] - low[6])
    set format y2 "%.0f"
}
resource_curves = "for [i = 1:words(drawn)] $polls using (step($1) + offset):(amount(word(drawn, i) + 0)) \
    title word(names, word(drawn, i) - 1) lw 2 lc rgb colours[word(drawn, i) + 0]"
population_curve = "$polls using (step($1) + offset):(amount(6)) axes x1y2 \
    title \"population\" lw 2 dt 2 lc rgb colours[6]"
curves = (words(drawn) > 0 ? resource_curves : "") . \
         (words(drawn) > 0 && low[6] == low[6] ? ", " : "") . (low[6] == low[6] ? population_curve : "")
eval "plot " . curves

# The gains per hour, between polls that follow each other.
set tmargin at screen 0.36
set bmargin at screen 0.08
set format x time_format
unset y2label
unset y2tics
set ytics autofreq
set format y "%.0f"
set ylabel "gain per hour"
# The colours are those of the amounts above.
unset key
if (gains_low == gains_low) {
    set yrange [gains_low:gains_high]
    plot for [i = 1:words(drawn)] $polls using (step($1) + offset):(gain(word(drawn, i) + 0)) \
        title word(names, word(drawn, i) - 1) lw 2 lc rgb colours[word(drawn, i) + 0]
} else {
    set yrange [-1:1]
    set label 1 "no two polls in a row yet" at graph 0.5, 0.5 center
    plot NaN notitle
}
unset multiplot
set print "-"
print out
