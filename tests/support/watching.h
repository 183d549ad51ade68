// The stages and the watch as the session tests call them.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "session/watch.h"

// The lines a stage's report puts on standard output at a first sign-in,
// each with its line end: the progress lines, then the error line.
std::string output_of(const stage_report& report);

// Polls from a signed-in game session as the watch does, with signing in
// again left off; cause lines go to err when one is given.
int poll_village(const std::string& game_cookie, std::int32_t interval, const settings& hosts,
                 std::ostream& out, long long max_polls = -1, std::ostream* err = nullptr);

// Time that moves only when the watch pauses; it keeps every pause.
struct simulated_time {
    std::int64_t now = 1700000000;
    std::vector<std::int32_t> pauses;
};

watch_clock clock_of(simulated_time& time);
