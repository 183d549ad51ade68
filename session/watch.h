// The watch: signing in, polling the village page, and signing in again
// when the game session has ended. It writes every line of a run: the
// progress and error lines and the report on standard output, the causes
// through the cause log.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "cli/settings.h"
#include "session/diagnostics.h"
#include "session/metrics.h"
#include "session/sign_in_budget.h"
#include "session/stages.h"

// How the watch tells the time and waits; tests give their own.
struct watch_clock {
    std::function<std::int64_t()> now;       // seconds since 1970
    std::function<void(std::int32_t)> pause; // a negative count does not pause
};

// The computer's clock and the pause of the console.
watch_clock real_clock();

struct watch_plan {
    std::int32_t interval = 30;
    // After this many polls in a row whose page came without any of the
    // fields, the watch signs in again; 0 never does.
    std::int32_t renew_after = 0;
    // Rewritten after every poll and sign-in (--metrics); empty: none.
    std::string metrics_file;
};

// Signs in, then polls until the process is stopped or the reader of
// standard output has gone; with a negative interval it polls once.
// Returns the exit status of the run.
int watch(const account& who, const watch_plan& plan, const settings& hosts,
          std::ostream& out, cause_log& causes, const watch_clock& clock = real_clock());

// One run of the watch: what it is given, and what it carries from one
// step to the next.
struct watch_run {
    watch_run(const account& who, const watch_plan& plan, const settings& hosts,
              std::ostream& out, cause_log& causes, const watch_clock& clock);

    const account& who;
    const watch_plan& plan;
    const settings& hosts;
    std::ostream& out;
    cause_log& causes;
    const watch_clock& clock;

    http_client client;
    std::string game_cookie;
    // The time of the last report line.
    std::int64_t last_time = INT64_MIN;
    // Polls in a row whose page came without any of the fields.
    std::int32_t empty_pages = 0;
    // Sign-ins in a row, failed or not, after which no poll showed a field:
    // each makes the pause before the next one longer.
    int fruitless = 0;
    bool fields_since_sign_in = false;
    // Unlike the pauses, which a page with fields starts afresh, this
    // holds whatever the pages show.
    sign_in_budget budget;
    watch_metrics metrics;
};

// The steps watch takes, in the order it takes them: the first sign-in
// once, then a poll and what follows it in turn. Each gives the exit status
// of the run, or -1 to go on.
int first_sign_in(watch_run& run);
// Polls once and writes the report line.
int poll_step(watch_run& run);
// The pause before the next poll, or a renewal of the game session.
int after_poll(watch_run& run);

// The pause after the given number of failed renewals in a row (1 or
// more): the interval, but at least min_pause, doubling with each failure
// up to 30 minutes; never shorter than the first pause.
std::int32_t renewal_pause(int failures, std::int32_t interval, std::int32_t min_pause);
