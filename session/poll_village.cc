#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "session/diagnostics.h"
#include "session/pattern.h"
#include "session/pause.h"
#include "session/stages.h"

namespace {

const char* const resource_names[] = {"wood", "stone", "iron", "rice"};

// The server writes the amounts: one that could break the report line (a
// tab, a line end, a terminal escape) or bloat it counts as not found.
const std::size_t longest_amount = 64;

bool print_field(std::ostream& out, const pattern_match& match, const std::string& page)
{
    bool printable =
        match.found && match.spans[1].second - match.spans[1].first <= longest_amount;
    std::string amount = printable ? group(match, page, 1) : std::string();
    for (unsigned char c : amount)
        printable = printable && c >= 0x20 && c != 0x7F;
    if (printable)
        out << amount << '\t';
    else
        out << "?\t";
    return printable;
}

} // namespace

poll_outcome poll_once(http_client& client, const std::string& game_cookie,
                       const settings& hosts, std::ostream& out, std::int64_t& last_time)
{
    reset(client);
    client.request_headers["Cookie"] = game_cookie;
    client.request_headers["User-Agent"] = user_agent;
    const std::string url = "http://" + hosts.game_world_host + "/village.php";
    fetch(url, "", client);

    // A report is read as a time series: a clock set back must not make
    // it run backwards.
    std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    if (now < last_time)
        now = last_time;
    last_time = now;

    // A write that failed once must not silence every later line.
    out.clear();
    out << now << '\t';
    std::vector<std::string> missing;
    for (const char* name : resource_names)
        if (!print_field(out, find_amount(client.body, name), client.body))
            missing.push_back(name);
    if (!print_field(out, find_population(client.body), client.body))
        missing.push_back("population");
    out << std::endl;
    report_poll(url, client, missing, 5);

    if (missing.size() < 5)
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
