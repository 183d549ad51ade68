// Driving the watch itself in the session tests: a simulated clock, a stop
// after so many polls, and a game session signed in already.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "session/watch.h"

// The lines a stage's report puts on standard output at a first sign-in,
// each with its line end: the progress lines, then the error line.
std::string output_of(const stage_report& report);

// Time that moves only when the watch pauses; it keeps every pause.
struct simulated_time {
    std::int64_t now = 1700000000;
    std::vector<std::int32_t> pauses;
};

watch_clock clock_of(simulated_time& time);

// The clock, stopping the watch after this many polls; -1 never stops it.
watch_clock stopping_after(long long polls, watch_clock clock);

// A first sign-in that asks nothing and gives this game cookie, as if the
// session were signed in already; every later one is the real sign-in.
sign_in_step signed_in_already(const std::string& game_cookie);

// The watch from a game session signed in already, without renewals, for
// at most this many polls; its output starts with the interval line of
// that sign-in. Cause lines go to err when one is given.
int poll_village(const std::string& game_cookie, std::int32_t interval, const settings& hosts,
                 std::ostream& out, long long max_polls = -1, std::ostream* err = nullptr);
