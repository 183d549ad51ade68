// The stages and the watch as the session tests call them.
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

// The watch's steps after its first sign-in, as watch takes them, until the
// run ends, or until stop, asked after each poll, says so: 0 then.
int take_steps(watch_run& run, const std::function<bool()>& stop);

// As watch, but for at most this many polls; -1 polls without end.
int watch_for(long long polls, const account& who, const watch_plan& plan, const settings& hosts,
              std::ostream& out, cause_log& causes, const watch_clock& clock = real_clock());

// As watch_for, for a game session signed in already and taken as one that
// has shown its fields.
int watch_signed_in_for(long long polls, const account& who, const std::string& game_cookie,
                        const watch_plan& plan, const settings& hosts, std::ostream& out,
                        cause_log& causes, const watch_clock& clock = real_clock());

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
