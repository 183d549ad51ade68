#include "session/watch.h"

#include <cstdint>
#include <ctime>

#include <vector>

#include "console/line_output.h"
#include "console/pause.h"
#include "session/metrics.h"
#include "session/page_watch.h"
#include "session/poll.h"
#include "session/report_output.h"
#include "session/service_url.h"
#include "session/sign_in_budget.h"
#include "session/watch_output.h"

namespace {

page_settings page_settings_for(const watch_plan& plan, const settings& hosts)
{
    page_settings page;
    page.path = plan.page_file;
    page.watcher = page_watcher_name(plan.page_file);
    page.world_host = service_host(hosts.game_world_host);
    page.interval = plan.interval;
    page.local_offset = machine_local_offset;
    return page;
}

const std::int32_t longest_pause = 30 * 60;

// A clock corrected by a few seconds must not make the report run
// backwards; a larger step back is a clock that was wrong, and holding
// every line at the wrong time would freeze the report for as long.
const std::int64_t largest_correction = 60;

// One run of the watch: what it is given, and what it carries from one
// step to the next.
struct watch_run {
    const account& who;
    const watch_plan& plan;
    const settings& hosts;
    std::ostream& out;
    cause_log& causes;
    const watch_clock& clock;
    const sign_in_step& signs_in;
    // Told of every sign-in and poll, in this order.
    std::vector<watch_output> outputs;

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
};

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

// Signs in once and tells the outputs.
sign_in_result sign_in_and_tell(watch_run& run)
{
    sign_in_result signed_in = run.signs_in(run.who, run.hosts, run.client.names);
    sign_in_news news{run.clock.now(), !signed_in.report.failed(), signed_in.report};
    for (const watch_output& output : run.outputs)
        output.signed_in(news);
    return signed_in;
}

// Polls once and tells the outputs, the report line first.
poll_outcome poll_and_tell(watch_run& run)
{
    village_reading reading = poll_once(run.client, run.game_cookie, run.hosts);
    reading.time = report_time(run.clock.now(), run.last_time, run.causes);
    for (const watch_output& output : run.outputs)
        output.polled(reading);
    return reading.outcome;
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
bool pause_after_fruitless(const char* why, watch_run& run)
{
    ++run.fruitless;
    std::int32_t pause =
        renewal_pause(run.fruitless, run.plan.interval, run.hosts.renew_min_pause_seconds);
    run.out.clear();
    run.out << "# " << why << "; next try in " << pause << " s" << std::endl;
    if (!reader_still_there(run.out, run.causes))
        return false;
    run.clock.pause(pause);
    return true;
}

// Before every sign-in attempt: when the run's budget of sign-ins is spent,
// the wait until it allows one, announced as a comment. False when the
// report's reader has gone.
bool wait_for_budget(watch_run& run)
{
    std::int64_t now = run.clock.now();
    std::int64_t next = next_sign_in_at(run.budget, now);
    if (next > now) {
        run.out.clear();
        run.out << "# sign-in budget spent; next try in " << next - now << " s, at "
                << utc_time_text(next) << std::endl;
        if (!reader_still_there(run.out, run.causes))
            return false;
        run.clock.pause(static_cast<std::int32_t>(next - now));
        now = run.clock.now();
    }
    count_sign_in(run.budget, now);
    return true;
}

// Signs in until it succeeds, pausing between the attempts without polling.
// False when the report's reader has gone.
bool sign_in_until_it_works(const char* what, watch_run& run)
{
    for (;;) {
        if (!wait_for_budget(run))
            return false;
        sign_in_result signed_in = sign_in_and_tell(run);
        const stage_report& report = signed_in.report;
        if (!report.failed()) {
            run.game_cookie = signed_in.game_cookie;
            run.fields_since_sign_in = false;
            return reader_still_there(run.out, run.causes);
        }
        std::string why = std::string(what) + " failed: " + report.error;
        if (!pause_after_fruitless(why.c_str(), run))
            return false;
    }
}

int first_sign_in(watch_run& run)
{
    // A watcher that signs in again does not give up on the first sign-in
    // either: a service would otherwise end on a sign-in refused for a while.
    if (run.plan.renew_after > 0)
        return sign_in_until_it_works("sign-in", run) ? -1 : 1;
    sign_in_result signed_in = sign_in_and_tell(run);
    if (signed_in.report.failed()) {
        run.out << signed_in.report.error << std::endl;
        return 1;
    }
    run.game_cookie = signed_in.game_cookie;
    return -1;
}

// Polls once; the exit status of the run, or -1 to go on.
int poll_step(watch_run& run)
{
    poll_outcome seen = poll_and_tell(run);
    // A network outage says nothing about the game session.
    if (seen == poll_fields) {
        run.empty_pages = 0;
        run.fruitless = 0;
        run.fields_since_sign_in = true;
    } else if (seen == poll_no_fields) {
        ++run.empty_pages;
    }
    return status_after_line(last_line_status(run.out), run.plan.interval);
}

// The pause before the next poll, or a renewal of the game session.
int after_poll(watch_run& run)
{
    if (run.plan.renew_after <= 0 || run.empty_pages < run.plan.renew_after) {
        run.clock.pause(run.plan.interval);
        return -1;
    }
    // Only a session that showed fields lets the next sign-in follow at
    // once: a world whose pages never do must not be signed in to in a
    // loop.
    if (!run.fields_since_sign_in && !pause_after_fruitless("sign-in brought no field", run))
        return 1;
    if (!sign_in_until_it_works("renewal", run))
        return 1;
    run.empty_pages = 0;
    return -1;
}

} // namespace

watch_clock real_clock()
{
    return {[] { return static_cast<std::int64_t>(std::time(nullptr)); }, pause_seconds, nullptr};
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
          std::ostream& out, cause_log& causes, const watch_clock& clock,
          const sign_in_step& signs_in)
{
    watch_run run{who, plan, hosts, out, causes, clock, signs_in, {}, client_for(hosts)};
    run.outputs.push_back(report_output(out, causes, plan.interval));
    // The clock is read for a metrics file alone, so that a watch without
    // one asks it the time once per poll.
    if (!plan.metrics_file.empty())
        run.outputs.push_back(
            metrics_output(metrics_for(plan.metrics_file, hosts, clock.now()), causes));
    if (!plan.page_file.empty())
        run.outputs.push_back(page_watch_output(page_settings_for(plan, hosts), causes));

    int status = first_sign_in(run);
    while (status < 0) {
        status = poll_step(run);
        if (status < 0 && clock.stop && clock.stop())
            status = 0;
        if (status < 0)
            status = after_poll(run);
    }
    return status;
}
