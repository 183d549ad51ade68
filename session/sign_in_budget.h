// How many platform sign-ins a run may make. Each one sends the password,
// and a world whose sessions end at once, or a relay that cuts pages, must
// not have it sent in a loop, whatever the pages show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// At most 10 in the first hour of a run and 3 in any hour after it,
// counted over a sliding hour.
struct sign_in_budget {
    std::int64_t run_start = 0;
    // The times of the latest attempts, oldest first; no more than the
    // first hour's allowance is kept.
    std::vector<std::int64_t> attempts;
};

// Counts an attempt that starts now; the first one starts the run's first
// hour.
void count_sign_in(sign_in_budget& budget, std::int64_t now);

// The earliest time, now or later, at which the next attempt may start.
std::int64_t next_sign_in_at(const sign_in_budget& budget, std::int64_t now);

// Days since 1970-01-01 of a civil date (the proleptic Gregorian calendar),
// without the C library's time zone state.
std::int64_t days_from_civil(std::int64_t year, int month, int day);

// "2026-12-17 14:05:00 UTC" for a Unix time.
std::string utc_time_text(std::int64_t unix_time);
