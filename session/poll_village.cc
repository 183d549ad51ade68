#include <cstdint>
#include <ctime>

#include "session/pattern.h"
#include "session/pause.h"
#include "session/stages.h"

namespace {

const char* const resource_names[] = {"wood", "stone", "iron", "rice"};

bool print_field(std::ostream& out, const pattern_match& match)
{
    if (match.found)
        out << group(match, 1) << '\t';
    else
        out << "?\t";
    return match.found;
}

} // namespace

poll_outcome poll_once(http_client& client, const std::string& game_cookie,
                       const settings& hosts, std::ostream& out, std::int64_t& last_time)
{
    reset(client);
    client.request_headers["Cookie"] = game_cookie;
    client.request_headers["User-Agent"] = user_agent;
    fetch("http://" + hosts.game_world_host + "/village.php", "", client);

    // A report is read as a time series: a clock set back must not make
    // it run backwards.
    std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    if (now < last_time)
        now = last_time;
    last_time = now;

    // A write that failed once must not silence every later line.
    out.clear();
    out << now << '\t';
    bool any = false;
    for (const char* name : resource_names)
        any |= print_field(out, search(std::string("<span class=\"normal\" id=\"") + name +
                                           "\">([^<]+)</span>",
                                       client.body));
    any |= print_field(out, search("<img[^>]+ico_human.gif[^>]+> (\\d+) <span", client.body));
    out << std::endl;

    if (any)
        return poll_fields;
    return client.failure == failure_none ? poll_no_fields : poll_no_page;
}

void poll_village(http_client& client, const std::string& game_cookie, std::int32_t interval,
                  const settings& hosts, std::ostream& out, long long max_polls)
{
    std::int64_t last_time = INT64_MIN;
    for (long long polls = 1;; ++polls) {
        poll_once(client, game_cookie, hosts, out, last_time);
        if (interval < 0 || polls == max_polls)
            return;
        pause_seconds(interval);
    }
}
