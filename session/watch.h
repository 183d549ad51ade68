// The watch: signing in, polling the village page, and signing in again
// when the game session has ended. It writes the comments about its own
// waits and hands every sign-in and poll to its outputs: the report on
// standard output, with the cause lines, and the metrics file.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "cli/settings.h"
#include "session/diagnostics.h"
#include "session/sign_in.h"

// How the watch tells the time, waits and ends; tests give their own.
struct watch_clock {
    std::function<std::int64_t()> now;       // seconds since 1970
    std::function<void(std::int32_t)> pause; // a negative count does not pause
    // Asked after each poll: true ends the watch there, with status 0.
    // Empty: the watch goes on until the process is stopped.
    std::function<bool()> stop;
};

// The computer's clock and the pause of the console.
watch_clock real_clock();

// How the watch signs in: sign_in, or in tests one that asks no platform.
typedef std::function<sign_in_result(const account&, const settings&, const resolver&)>
    sign_in_step;

struct watch_plan {
    std::int32_t interval = 30;
    // After this many polls in a row whose page came without any of the
    // fields, the watch signs in again; 0 never does.
    std::int32_t renew_after = 0;
    // Rewritten after every poll and sign-in (--metrics); empty: none.
    std::string metrics_file;
    // The page of the village, rewritten likewise (--page); empty: none.
    std::string page_file;
};

// Signs in, then polls until the process is stopped, the clock says stop,
// or the reader of standard output has gone; with a negative interval it
// polls once. Returns the exit status of the run.
int watch(const account& who, const watch_plan& plan, const settings& hosts,
          std::ostream& out, cause_log& causes, const watch_clock& clock = real_clock(),
          const sign_in_step& signs_in = sign_in);

// The pause after the given number of failed renewals in a row (1 or
// more): the interval, but at least min_pause, doubling with each failure
// up to 30 minutes; never shorter than the first pause.
std::int32_t renewal_pause(int failures, std::int32_t interval, std::int32_t min_pause);
