#include "tests/support/watching.h"

std::string output_of(const stage_report& report)
{
    std::string output;
    for (const std::string& line : report.progress)
        output += line + "\n";
    if (report.failed())
        output += report.error + "\n";
    return output;
}

int poll_village(const std::string& game_cookie, std::int32_t interval, const settings& hosts,
                 std::ostream& out, long long max_polls, std::ostream* err)
{
    watch_plan plan;
    plan.interval = interval;
    plan.max_polls = max_polls;
    cause_log causes;
    causes.err = err;
    return watch_signed_in(account(), game_cookie, plan, hosts, out, causes);
}

watch_clock clock_of(simulated_time& time)
{
    return {[&time] { return time.now; },
            [&time](std::int32_t seconds) {
                time.pauses.push_back(seconds);
                time.now += seconds > 0 ? seconds : 0;
            }};
}
