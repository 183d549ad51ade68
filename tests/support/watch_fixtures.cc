/*
 * Builds test drivers for the watch: a clock whose pauses move simulated time, a stop after a
 * count of polls, and a first sign-in that hands over a given game cookie without asking the
 * hosts. poll_village joins the last two with the real clock.
 */
#include "tests/support/watch_fixtures.h"

#include <memory>

std::string output_of(const stage_report& report)
{
    std::string output;
    for (const std::string& line : report.progress)
        output += line + "\n";
    if (report.failed())
        output += report.error + "\n";
    return output;
}

watch_clock clock_of(simulated_time& time)
{
    return {[&time] { return time.now; },
            [&time](std::int32_t seconds) {
                time.pauses.push_back(seconds);
                // Pauses of zero or less are kept in pauses but leave now unchanged.
                time.now += seconds > 0 ? seconds : 0;
            },
            nullptr};
}

watch_clock stopping_after(long long polls, watch_clock clock)
{
    // done counts from 1, so with polls 3 the third call says stop; with -1 no call ever does.
    clock.stop = [polls, done = 0LL]() mutable { return ++done == polls; };
    return clock;
}

sign_in_step signed_in_already(const std::string& game_cookie)
{
    // Shared, so every copy of the step spends the one first call between them.
    auto first = std::make_shared<bool>(true);
    return [first, game_cookie](const account& who, const settings& hosts,
                                const resolver& names) {
        if (!*first)
            return sign_in(who, hosts, names);
        *first = false;
        sign_in_result result;
        result.game_cookie = game_cookie;
        return result;
    };
}

int poll_village(const std::string& game_cookie, std::int32_t interval, const settings& hosts,
                 std::ostream& out, long long max_polls, std::ostream* err)
{
    watch_plan plan;
    plan.interval = interval;
    cause_log causes;
    causes.err = err;
    return watch(account(), plan, hosts, out, causes, stopping_after(max_polls, real_clock()),
                 signed_in_already(game_cookie));
}
