/*
 * Turns a page history's polls into inline SVG charts of one field's amounts and of every store's
 * hourly gains, and gives the recent hourly gain of a field. frame_of fixes the 48-hour window
 * that every chart function takes. field_lines splits a field's polls into lines kept to one point
 * per column. amount_chart and gains_chart scale those lines, then call draw_frame for the
 * shading, grid, ticks and sign-ins, and draw_lines for the series, all appended to one string.
 */
#include "session/page_chart.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "session/page_html.h"
#include "session/sign_in_budget.h"

namespace {

// Forty-eight hours in seconds, 172800; frame_of puts start this far before end.
const std::int64_t chart_span = 48 * 3600;
// The plot's box inside the SVG's 800 by 200 units; a column of the plot
// keeps one point, the last poll that falls in it.
const double plot_left = 64, plot_top = 10, plot_width = 720, plot_height = 160;
// Matches plot_width, so a column is one SVG unit; over a 172800-second frame each column covers
// 240 seconds.
const int columns = 720;

// A plotted point: time in seconds and either an amount or, from gain_lines, a gain per hour.
struct point {
    std::int64_t time;
    long long value;
};
using line = std::vector<point>;

std::int64_t outage_after(std::int32_t interval)
{
    // Three intervals in seconds, e.g. 30 gives 90; an interval of zero or less counts as 1,
    // giving 3.
    return 3 * static_cast<std::int64_t>(interval > 0 ? interval : 1);
}

bool any_shown(const page_poll& poll)
{
    for (bool shown : poll.shown)
        if (shown)
            return true;
    return false;
}

bool in_frame(std::int64_t time, const chart_frame& frame)
{
    return time >= frame.start && time <= frame.end;
}

int column_of(std::int64_t time, const chart_frame& frame)
{
    // Integer column index, e.g. 1000 seconds after start gives 1000*720/172800 = 4; a time equal
    // to end gives 720, one past the last column.
    return static_cast<int>((time - frame.start) * columns / (frame.end - frame.start));
}

// The field's lines over the frame: a new line after an outage, after a
// clock that went back, and after a poll that did not show the field.
std::vector<line> field_lines(const page_history& history, int field, const chart_frame& frame)
{
    std::vector<line> lines;
    // Starts true so the first shown poll in the frame opens a line.
    bool broken = true;
    std::int64_t previous = 0;
    bool first = true;
    for (const page_poll& poll : history.polls) {
        if (!in_frame(poll.time, frame))
            continue;
        // A poll at the same time as the previous one neither breaks the line nor opens a column
        // of its own.
        if (!first && (poll.time < previous || poll.time - previous > outage_after(frame.interval)))
            broken = true;
        first = false;
        previous = poll.time;
        if (!poll.shown[field]) {
            broken = true;
            continue;
        }
        // Every line is opened here just before a point is added, so no line is ever empty;
        // amount_chart relies on this when it reads lines.back().back().
        if (broken)
            lines.emplace_back();
        broken = false;
        line& last = lines.back();
        // A later poll in the same column replaces the line's last point, so the line keeps the
        // column's last poll.
        if (!last.empty() && column_of(last.back().time, frame) == column_of(poll.time, frame))
            last.back() = {poll.time, poll.amount[field]};
        else
            last.push_back({poll.time, poll.amount[field]});
    }
    return lines;
}

// Stretches in which no poll showed a field: outages, and runs of polls
// that failed. Each runs from the last poll seen to the next.
std::vector<std::pair<std::int64_t, std::int64_t>> unseen_stretches(const page_history& history,
                                                                    const chart_frame& frame)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> stretches;
    // seen starts at the frame's start, but a stretch is only recorded after some poll makes
    // unseen true, so time before the first in-frame poll is never shaded.
    std::int64_t seen = frame.start, previous = frame.start;
    bool first = true, unseen = false;
    for (const page_poll& poll : history.polls) {
        if (!in_frame(poll.time, frame))
            continue;
        // Only a forward gap counts here; a clock that went back does not mark a stretch.
        if (!first && poll.time - previous > outage_after(frame.interval))
            unseen = true;
        first = false;
        previous = poll.time;
        if (!any_shown(poll)) {
            unseen = true;
            continue;
        }
        // The time check drops empty or backward stretches, e.g. after polls whose clock went
        // back.
        if (unseen && poll.time > seen)
            stretches.emplace_back(seen, poll.time);
        unseen = false;
        seen = poll.time;
    }
    // A run of unseen polls at the end of the frame shades up to the frame's end.
    if (unseen)
        stretches.emplace_back(seen, frame.end);
    return stretches;
}

std::string number_text(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

double x_of(std::int64_t time, const chart_frame& frame)
{
    return plot_left + static_cast<double>(time - frame.start) * plot_width /
                           static_cast<double>(frame.end - frame.start);
}

// Where value stands between low and high; beyond them, at the edge.
double y_of(double value, double low, double high)
{
    // E.g. low 0, high 100, value 50 gives 10 + 160 - 80 = 90; value 150 gives -70 and is clamped
    // to 10. Callers widen equal bounds first so high - low is never zero.
    double y = plot_top + plot_height - (value - low) * plot_height / (high - low);
    return std::min(std::max(y, plot_top), plot_top + plot_height);
}

void open_chart(std::string& svg, const std::string& id, const std::string& title)
{
    svg += "<svg class=\"chart\" id=\"" + id + "\" viewBox=\"0 0 800 200\" role=\"img\" "
           "aria-labelledby=\"" + id + "-title\"><title id=\"" + id + "-title\">" +
           html_escaped(title) + "</title>\n";
}

// The shaded stretches, the grid and its labels, and the sign-ins.
void draw_frame(std::string& svg, const page_history& history, const chart_frame& frame,
                double low, double high, std::string (*label)(double))
{
    for (const auto& stretch : unseen_stretches(history, frame)) {
        double x1 = x_of(stretch.first, frame), x2 = x_of(stretch.second, frame);
        // Width is at least one unit so that a very short stretch still shows.
        svg += "<rect class=\"gap\" x=\"" + number_text(x1) + "\" y=\"" + number_text(plot_top) +
               "\" width=\"" + number_text(std::max(x2 - x1, 1.0)) + "\" height=\"" +
               number_text(plot_height) + "\"><title>no poll seen from " +
               clock_text(stretch.first, frame.local_offset) + " to " +
               clock_text(stretch.second, frame.local_offset) + "</title></rect>\n";
    }
    // Three horizontal grid lines: at low, halfway, and high.
    for (int i = 0; i <= 2; ++i) {
        double value = low + (high - low) * i / 2;
        std::string y = number_text(y_of(value, low, high));
        svg += "<line class=\"grid\" x1=\"" + number_text(plot_left) + "\" x2=\"" +
               number_text(plot_left + plot_width) + "\" y1=\"" + y + "\" y2=\"" + y +
               "\"/><text class=\"label\" x=\"" + number_text(plot_left - 4) + "\" y=\"" + y +
               "\" text-anchor=\"end\" dominant-baseline=\"middle\">" + label(value) +
               "</text>\n";
    }
    // A tick every six hours of the labels' clock, the date at midnight.
    const std::int64_t step = 6 * 3600;
    std::int64_t local_start = frame.start + frame.local_offset;
    // Rounds the local start up to a multiple of six hours, e.g. 30000 gives 43200. For a negative
    // start the truncating division already rounds up and the remainder is not positive, e.g.
    // -30000 gives -21600.
    std::int64_t tick = (local_start / step + (local_start % step > 0 ? 1 : 0)) * step;
    // Ticks are counted in local time and shifted back by the offset to place them on the UTC
    // axis.
    for (; tick - frame.local_offset <= frame.end; tick += step) {
        std::string x = number_text(x_of(tick - frame.local_offset, frame));
        std::string text = utc_time_text(tick);
        // The substrings depend on the fixed layout of utc_time_text's text.
        text = tick % 86400 == 0 ? text.substr(5, 5) : text.substr(11, 5);
        svg += "<line class=\"grid\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" +
               number_text(plot_top) + "\" y2=\"" + number_text(plot_top + plot_height) +
               "\"/><text class=\"label\" x=\"" + x + "\" y=\"190\" text-anchor=\"middle\">" +
               text + "</text>\n";
    }
    for (std::int64_t time : history.sign_ins) {
        if (!in_frame(time, frame))
            continue;
        std::string x = number_text(x_of(time, frame));
        svg += "<line class=\"sign-in\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" +
               number_text(plot_top) + "\" y2=\"" + number_text(plot_top + plot_height) +
               "\"><title>sign-in at " + clock_text(time, frame.local_offset) +
               "</title></line>\n";
    }
}

// One path for a series' lines: "M" starts each line, and a line of one
// point is a dot.
void draw_lines(std::string& svg, const std::vector<line>& lines, const char* name,
                const chart_frame& frame, double low, double high)
{
    std::string d;
    for (const line& l : lines) {
        for (std::size_t i = 0; i < l.size(); ++i) {
            d += i == 0 ? "M" : " L";
            d += number_text(x_of(l[i].time, frame)) + "," +
                 number_text(y_of(static_cast<double>(l[i].value), low, high));
        }
        if (l.size() == 1)
            d += " h0.1";
        d += ' ';
    }
    // Removes the separator after the last line; with no lines the path's d is empty.
    if (!d.empty())
        d.pop_back();
    svg += "<path class=\"series " + std::string(name) + "\" d=\"" + d + "\"/>\n";
}

std::string amount_label(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

std::string gain_label(double value)
{
    // Rounds half away from zero, e.g. 2.5 gives +3 and -2.5 gives -3.
    return signed_text(static_cast<long long>(value >= 0 ? value + 0.5 : value - 0.5)) + "/h";
}

// The gains per hour between the points of each line.
std::vector<line> gain_lines(const std::vector<line>& amounts)
{
    std::vector<line> gains;
    for (const line& l : amounts) {
        // A line of one point has no gain, and each gain line has one point fewer than its amount
        // line.
        if (l.size() < 2)
            continue;
        gains.emplace_back();
        for (std::size_t i = 1; i < l.size(); ++i) {
            std::int64_t seconds = l[i].time - l[i - 1].time;
            // Integer arithmetic truncates toward zero, e.g. 50 more over 600 seconds gives 300
            // per hour; a zero or negative time step is treated as one second.
            gains.back().push_back(
                {l[i].time, (l[i].value - l[i - 1].value) * 3600 / (seconds > 0 ? seconds : 1)});
        }
    }
    return gains;
}

} // namespace

std::string clock_text(std::int64_t time, std::int64_t offset)
{
    std::string text = utc_time_text(time + offset);
    // Drops the last four characters of utc_time_text's text.
    return text.substr(0, text.size() - 4);
}

std::string signed_text(long long value)
{
    return (value >= 0 ? "+" : "") + std::to_string(value);
}

chart_frame frame_of(const page_history& history, std::int64_t local_offset)
{
    chart_frame frame;
    // With no polls the frame runs from -172800 to 0, and no chart has a poll inside it.
    frame.end = history.polls.empty() ? 0 : history.polls.back().time;
    frame.start = frame.end - chart_span;
    frame.interval = history.interval;
    frame.local_offset = local_offset;
    return frame;
}

std::string amount_chart(const page_history& history, int field, const chart_frame& frame)
{
    std::vector<line> lines = field_lines(history, field, frame);
    long long low = 0, high = 0;
    bool any = false;
    for (const line& l : lines)
        for (const point& p : l) {
            low = any ? std::min(low, p.value) : p.value;
            high = any ? std::max(high, p.value) : p.value;
            any = true;
        }
    // A flat or empty series would make y_of divide by zero, so the bounds are widened by one each
    // way; no points give -1 to 1.
    if (high == low) {
        low -= 1;
        high += 1;
    }
    const std::string name = resource_names[field];
    std::string svg;
    open_chart(svg, name + "-chart", name + " over the last 48 hours");
    draw_frame(svg, history, frame, static_cast<double>(low), static_cast<double>(high),
               amount_label);
    draw_lines(svg, lines, name.c_str(), frame, static_cast<double>(low),
               static_cast<double>(high));
    if (any) {
        // Safe to read because any is only set once some line holds a point.
        const point& last = lines.back().back();
        svg += "<circle class=\"last " + name + "\" cx=\"" + number_text(x_of(last.time, frame)) +
               "\" cy=\"" +
               number_text(y_of(static_cast<double>(last.value), static_cast<double>(low),
                                static_cast<double>(high))) +
               "\" r=\"3\" data-value=\"" + std::to_string(last.value) + "\"><title>" + name +
               " " + std::to_string(last.value) + " at " +
               clock_text(last.time, frame.local_offset) + "</title></circle>\n";
    }
    svg += "</svg>";
    return svg;
}

std::string gains_chart(const page_history& history, const chart_frame& frame)
{
    std::vector<line> gains[resource_population];
    std::vector<long long> values;
    for (int field = 0; field < resource_population; ++field) {
        // The array length and loop run over resource_population, so only the fields before the
        // population are charted.
        gains[field] = gain_lines(field_lines(history, field, frame));
        for (const line& l : gains[field])
            for (const point& p : l)
                values.push_back(p.value);
    }
    // The scale follows the usual gains: spending shows as a drop that runs
    // off the bottom rather than flattening every other line.
    double low = 0, high = 0;
    if (!values.empty()) {
        std::sort(values.begin(), values.end());
        // With 100 values the bounds come from indices 2 and 98 of the sorted gains, and zero is
        // always inside the scale.
        low = static_cast<double>(std::min(0LL, values[values.size() * 2 / 100]));
        high = static_cast<double>(std::max(0LL, values[values.size() * 98 / 100]));
    }
    // Widened for the same reason as in amount_chart.
    if (high - low < 1) {
        low -= 1;
        high += 1;
    }
    // Ten percent of headroom above the top, e.g. -1 to 1 becomes -1 to 1.2.
    high += (high - low) / 10;
    std::string svg;
    open_chart(svg, "gains-chart", "gains per hour over the last 48 hours");
    draw_frame(svg, history, frame, low, high, gain_label);
    for (int field = 0; field < resource_population; ++field)
        draw_lines(svg, gains[field], resource_names[field], frame, low, high);
    svg += "</svg>";
    return svg;
}

bool recent_gain(const page_history& history, int field, long long& per_hour)
{
    const auto& polls = history.polls;
    std::size_t last = polls.size();
    // Skips trailing polls that did not show the field.
    while (last > 0 && !polls[last - 1].shown[field])
        --last;
    if (last == 0)
        return false;
    // Back from the last poll that showed the field while the polls follow
    // each other and show it, within the hour before it.
    const page_poll& newest = polls[last - 1];
    std::size_t first = last - 1;
    while (first > 0) {
        const page_poll& earlier = polls[first - 1];
        // Stops at a poll that missed the field, a clock that went back, a gap over three
        // intervals, or a poll more than an hour older than the newest.
        if (!earlier.shown[field] || earlier.time > polls[first].time ||
            polls[first].time - earlier.time > outage_after(history.interval) ||
            earlier.time < newest.time - 3600)
            break;
        --first;
    }
    std::int64_t seconds = newest.time - polls[first].time;
    // A single poll, or polls all at one time, give no span and so no gain.
    if (seconds <= 0)
        return false;
    // Truncating integer division, e.g. 120 more over 1800 seconds gives 240 per hour.
    per_hour = (newest.amount[field] - polls[first].amount[field]) * 3600 / seconds;
    return true;
}
