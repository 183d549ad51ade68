#include "session/watch.h"

#include <cstdint>
#include <ctime>

#include "console/line_output.h"
#include "console/pause.h"

namespace {

const std::int32_t longest_pause = 30 * 60;

void write_progress(const stage_report& report, std::ostream& out, cause_log& causes)
{
    for (const std::string& line : report.progress)
        out << line << std::endl;
    write_cause(causes, report.cause);
}

// A report is read as a time series: a clock set back must not make it run
// backwards.
std::int64_t report_time(std::int64_t now, std::int64_t& last_time)
{
    if (now < last_time)
        now = last_time;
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
};

// Polls once and writes the report line, whole or not at all; a write that
// failed once must not silence every later line.
poll_outcome poll_and_report(watch_state& state, const settings& hosts, std::ostream& out,
                             cause_log& causes, const watch_clock& clock, line_status& written)
{
    poll_result polled = poll_once(state.client, state.game_cookie, hosts);
    std::int64_t now = report_time(clock.now(), state.last_time);
    out.clear();
    out << now << '\t' << polled.fields << '\n' << std::flush;
    written = last_line_status(out);
    if (written != line_written)
        write_unwritten_line(causes, written == line_reader_gone);
    write_poll_cause(causes, polled.cause);
    return polled.outcome;
}

// Signs in until it succeeds, pausing between the attempts without polling.
// A failed attempt's error line is written as a comment, so that the report
// stays a data file. False when the report's reader has gone: no line will
// reach it any more.
bool sign_in_again(const account& who, std::int32_t interval, const settings& hosts,
                   watch_state& state, std::ostream& out, cause_log& causes,
                   const watch_clock& clock)
{
    for (int failures = 1;; ++failures) {
        game_result signed_in = sign_in(who, interval, state.client, hosts);
        const stage_report& report = signed_in.report;
        std::int32_t pause =
            report.failed() ? renewal_pause(failures, interval, hosts.renew_min_pause_seconds) : 0;
        out.clear();
        write_progress(report, out, causes);
        if (report.failed())
            out << "# renewal failed: " << report.error << "; next try in " << pause << " s"
                << std::endl;
        if (last_line_status(out) == line_reader_gone)
            return false;
        if (!report.failed()) {
            state.game_cookie = signed_in.game_cookie;
            return true;
        }
        clock.pause(pause);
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
        if (seen == poll_fields)
            empty_pages = 0;
        else if (seen == poll_no_fields)
            ++empty_pages;
        int status = status_after_line(written, plan.interval);
        if (status >= 0)
            return status;
        if (polls == plan.max_polls)
            return 0;
        if (plan.renew_after <= 0 || empty_pages < plan.renew_after) {
            clock.pause(plan.interval);
            continue;
        }
        if (!sign_in_again(who, plan.interval, hosts, state, out, causes, clock))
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
    game_result signed_in = sign_in(who, plan.interval, state.client, hosts);
    write_progress(signed_in.report, out, causes);
    if (signed_in.report.failed()) {
        out << signed_in.report.error << std::endl;
        return 1;
    }
    state.game_cookie = signed_in.game_cookie;
    return poll_until_stopped(who, plan, hosts, state, out, causes, clock);
}

int watch_signed_in(const account& who, const std::string& game_cookie, const watch_plan& plan,
                    const settings& hosts, std::ostream& out, cause_log& causes,
                    const watch_clock& clock)
{
    watch_state state;
    state.game_cookie = game_cookie;
    return poll_until_stopped(who, plan, hosts, state, out, causes, clock);
}
