#include "session/watch.h"

#include <cstdint>
#include <ctime>

#include "console/line_output.h"
#include "console/pause.h"
#include "session/metrics.h"

namespace {

const std::int32_t longest_pause = 30 * 60;

// A clock corrected by a few seconds must not make the report run
// backwards; a larger step back is a clock that was wrong, and holding
// every line at the wrong time would freeze the report for as long.
const std::int64_t largest_correction = 60;

void write_progress(const stage_report& report, std::ostream& out, cause_log& causes)
{
    for (const std::string& line : report.progress)
        out << line << std::endl;
    write_cause(causes, report.cause);
}

std::int64_t report_time(std::int64_t now, std::int64_t& last_time, cause_log& causes)
{
    if (now < last_time && last_time - now <= largest_correction)
        now = last_time;
    else if (now < last_time)
        write_cause(causes, "the clock went back by " + std::to_string(last_time - now) +
                                " s: the report's times go back with it");
    last_time = now;
    return now;
}

// The exit status of the run after a report line, or -1 to poll on: 1 when
// the reader has gone, or when the single poll of a negative interval
// could not write its line.
int status_after_line(line_status written, std::int32_t interval)
{
    if (written == line_reader_gone)
        return 1;
    if (interval < 0)
        return written == line_written ? 0 : 1;
    return -1;
}

struct watch_state {
    http_client client;
    std::string game_cookie;
    std::int64_t last_time = INT64_MIN;
    // Sign-ins in a row, failed or not, after which no poll showed a field:
    // each makes the pause before the next one longer.
    int fruitless = 0;
    bool fields_since_sign_in = false;
    watch_metrics metrics;
};

// The metrics of a watch starting now; the clock is read for a metrics
// file alone, so that a watch without one asks it the time once per poll.
watch_metrics start_metrics(const watch_plan& plan, const settings& hosts,
                            const watch_clock& clock)
{
    return metrics_for(plan.metrics_file, hosts, plan.metrics_file.empty() ? 0 : clock.now());
}

// Polls once and writes the report line, whole or not at all; a write that
// failed once must not silence every later line.
poll_outcome poll_and_report(watch_state& state, const settings& hosts, std::ostream& out,
                             cause_log& causes, const watch_clock& clock, line_status& written)
{
    poll_result polled = poll_once(state.client, state.game_cookie, hosts);
    std::int64_t now = report_time(clock.now(), state.last_time, causes);
    out.clear();
    out << now << '\t' << polled.fields << '\n' << std::flush;
    written = last_line_status(out);
    if (written != line_written)
        write_unwritten_line(causes, written == line_reader_gone);
    count_poll(causes, polled.outcome == poll_fields, polled.url);
    write_poll_cause(causes, polled.cause);
    metrics_after_poll(state.metrics, now, polled.fields, polled.outcome == poll_fields, causes);
    return polled.outcome;
}

// False, with the line that says so, when the report's reader has gone:
// no line will reach it any more.
bool reader_still_there(std::ostream& out, cause_log& causes)
{
    if (last_line_status(out) != line_reader_gone)
        return true;
    write_unwritten_line(causes, true);
    return false;
}

// Before a sign-in that follows a fruitless one: the pause, announced as a
// comment so that the report stays a data file.
bool pause_after_fruitless(const char* why, std::int32_t interval, const settings& hosts,
                           watch_state& state, std::ostream& out, cause_log& causes,
                           const watch_clock& clock)
{
    ++state.fruitless;
    std::int32_t pause = renewal_pause(state.fruitless, interval, hosts.renew_min_pause_seconds);
    out.clear();
    out << "# " << why << "; next try in " << pause << " s" << std::endl;
    if (!reader_still_there(out, causes))
        return false;
    clock.pause(pause);
    return true;
}

// Signs in until it succeeds, pausing between the attempts without polling.
// False when the report's reader has gone.
bool sign_in_until_it_works(const char* what, std::int32_t interval, const account& who,
                            const settings& hosts, watch_state& state, std::ostream& out,
                            cause_log& causes, const watch_clock& clock)
{
    for (;;) {
        game_result signed_in = sign_in(who, interval, hosts, state.client.names);
        const stage_report& report = signed_in.report;
        out.clear();
        write_progress(report, out, causes);
        metrics_after_sign_in(state.metrics, !report.failed(), causes);
        if (!report.failed()) {
            state.game_cookie = signed_in.game_cookie;
            state.fields_since_sign_in = false;
            return reader_still_there(out, causes);
        }
        std::string why = std::string(what) + " failed: " + report.error;
        if (!pause_after_fruitless(why.c_str(), interval, hosts, state, out, causes, clock))
            return false;
    }
}

int poll_until_stopped(const account& who, const watch_plan& plan, const settings& hosts,
                       watch_state& state, std::ostream& out, cause_log& causes,
                       const watch_clock& clock)
{
    std::int32_t empty_pages = 0;
    for (long long polls = 1;; ++polls) {
        line_status written = line_written;
        poll_outcome seen = poll_and_report(state, hosts, out, causes, clock, written);
        // A network outage says nothing about the game session.
        if (seen == poll_fields) {
            empty_pages = 0;
            state.fruitless = 0;
            state.fields_since_sign_in = true;
        } else if (seen == poll_no_fields) {
            ++empty_pages;
        }
        int status = status_after_line(written, plan.interval);
        if (status >= 0)
            return status;
        if (polls == plan.max_polls)
            return 0;
        if (plan.renew_after <= 0 || empty_pages < plan.renew_after) {
            clock.pause(plan.interval);
            continue;
        }
        // Only a session that showed fields lets the next sign-in follow at
        // once: a world whose pages never do must not be signed in to in a
        // loop.
        if (!state.fields_since_sign_in &&
            !pause_after_fruitless("sign-in brought no field", plan.interval, hosts, state, out,
                                   causes, clock))
            return 1;
        if (!sign_in_until_it_works("renewal", plan.interval, who, hosts, state, out, causes,
                                    clock))
            return 1;
        empty_pages = 0;
    }
}

} // namespace

watch_clock real_clock()
{
    return {[] { return static_cast<std::int64_t>(std::time(nullptr)); }, pause_seconds};
}

std::int32_t renewal_pause(int failures, std::int32_t interval, std::int32_t min_pause)
{
    std::int64_t first = interval > min_pause ? interval : min_pause;
    std::int64_t limit = first > longest_pause ? first : longest_pause;
    std::int64_t pause = first;
    for (int i = 1; i < failures && pause < limit; ++i)
        pause *= 2;
    return static_cast<std::int32_t>(pause < limit ? pause : limit);
}

int watch(const account& who, const watch_plan& plan, const settings& hosts,
          std::ostream& out, cause_log& causes, const watch_clock& clock)
{
    watch_state state;
    state.client = client_for(hosts);
    state.metrics = start_metrics(plan, hosts, clock);
    // A watcher that signs in again does not give up on the first sign-in
    // either: a service would otherwise end on a sign-in refused for a while.
    if (plan.renew_after > 0) {
        if (!sign_in_until_it_works("sign-in", plan.interval, who, hosts, state, out, causes,
                                    clock))
            return 1;
    } else {
        game_result signed_in = sign_in(who, plan.interval, hosts, state.client.names);
        write_progress(signed_in.report, out, causes);
        metrics_after_sign_in(state.metrics, !signed_in.report.failed(), causes);
        if (signed_in.report.failed()) {
            out << signed_in.report.error << std::endl;
            return 1;
        }
        state.game_cookie = signed_in.game_cookie;
    }
    return poll_until_stopped(who, plan, hosts, state, out, causes, clock);
}

int watch_signed_in(const account& who, const std::string& game_cookie, const watch_plan& plan,
                    const settings& hosts, std::ostream& out, cause_log& causes,
                    const watch_clock& clock)
{
    watch_state state;
    state.client = client_for(hosts);
    state.game_cookie = game_cookie;
    state.metrics = start_metrics(plan, hosts, clock);
    // A session handed over is taken as one that has shown its fields.
    state.fields_since_sign_in = true;
    return poll_until_stopped(who, plan, hosts, state, out, causes, clock);
}
