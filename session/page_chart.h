// The charts of the page: inline SVG drawn from the history, styled by the
// page's classes, so that they need no script and fetch nothing.
#pragma once

#include <cstdint>
#include <string>

#include "session/page_history.h"

// The stretch of time a chart shows, and how its times are labelled.
struct chart_frame {
    std::int64_t start = 0, end = 0;
    // More than three intervals without a poll is an outage: the lines
    // break there.
    std::int32_t interval = 30;
    // Seconds east of UTC of the clock the labels show.
    std::int64_t local_offset = 0;
};

// The last 48 hours up to the history's last poll.
chart_frame frame_of(const page_history& history, std::int64_t local_offset);

// One field's amounts over the frame: a line broken at outages and at
// polls that did not show the field, the stretches without a seen poll
// shaded, the sign-ins marked, the last point named with its value.
std::string amount_chart(const page_history& history, int field, const chart_frame& frame);

// The four resources' gains per hour between the points of their lines.
std::string gains_chart(const page_history& history, const chart_frame& frame);

// A time as the page writes it, "2026-12-17 21:15:00", offset seconds after UTC.
std::string clock_text(std::int64_t time, std::int64_t offset);

// "+120" or "-35": a gain per hour as the page writes it.
std::string signed_text(long long value);

// The gain per hour of a field over the last hour of polls that follow each
// other without an outage or a poll that missed it. False when there are
// fewer than two such polls.
bool recent_gain(const page_history& history, int field, long long& per_hour);
