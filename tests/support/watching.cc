/*
 * Runs the watch step by step as the session tests need it. take_steps repeats poll_step and
 * after_poll until one returns a status of zero or more, or until a stop predicate says so.
 * watch_for does the first sign-in before that, and watch_signed_in_for skips it by filling in the
 * run's game cookie. A stop counts polls from 1, so -1 never stops.
 */
#include "tests/support/watching.h"

namespace {

std::function<bool()> after_polls(long long polls)
{
    return [polls, done = 0LL]() mutable { return ++done == polls; };
}

} // namespace

std::string output_of(const stage_report& report)
{
    std::string output;
    for (const std::string& line : report.progress)
        output += line + "\n";
    if (report.failed())
        output += report.error + "\n";
    return output;
}

int take_steps(watch_run& run, const std::function<bool()>& stop)
{
    for (;;) {
        int status = poll_step(run);
        if (status >= 0)
            return status;
        // Asked between the poll and after_poll, so with polls 2 the run makes two polls and one
        // after_poll, then returns 0.
        if (stop())
            return 0;
        status = after_poll(run);
        if (status >= 0)
            return status;
    }
}

int watch_for(long long polls, const account& who, const watch_plan& plan, const settings& hosts,
              std::ostream& out, cause_log& causes, const watch_clock& clock)
{
    watch_run run(who, plan, hosts, out, causes, clock);
    int status = first_sign_in(run);
    // A first sign-in that ends the run returns its status without any poll.
    return status >= 0 ? status : take_steps(run, after_polls(polls));
}

int watch_signed_in_for(long long polls, const account& who, const std::string& game_cookie,
                        const watch_plan& plan, const settings& hosts, std::ostream& out,
                        cause_log& causes, const watch_clock& clock)
{
    watch_run run(who, plan, hosts, out, causes, clock);
    run.game_cookie = game_cookie;
    run.fields_since_sign_in = true;
    return take_steps(run, after_polls(polls));
}

int poll_village(const std::string& game_cookie, std::int32_t interval, const settings& hosts,
                 std::ostream& out, long long max_polls, std::ostream* err)
{
    watch_plan plan;
    plan.interval = interval;
    cause_log causes;
    causes.err = err;
    return watch_signed_in_for(max_polls, account(), game_cookie, plan, hosts, out, causes);
}

watch_clock clock_of(simulated_time& time)
{
    return {[&time] { return time.now; },
            [&time](std::int32_t seconds) {
                time.pauses.push_back(seconds);
                // Only a positive number of seconds advances now; every pause is kept.
                time.now += seconds > 0 ? seconds : 0;
            }};
}
