#include <cstdint>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "session/diagnostics.h"
#include "session/service_url.h"
#include "text/pattern.h"
#include "session/renewal.h"
#include "session/stages.h"

namespace {

const char* const resource_names[] = {"wood", "stone", "iron", "rice"};

// The server writes the amounts: one that could break the report line (a
// tab, a line end, a terminal escape) or bloat it counts as not found.
const std::size_t longest_amount = 64;

// Appends the field and its tab to the line; false when it is "?".
bool add_field(std::string& line, const pattern_match& match, const std::string& page)
{
    bool printable =
        match.found && match.spans[1].second - match.spans[1].first <= longest_amount;
    std::string amount = printable ? group(match, page, 1) : std::string();
    for (unsigned char c : amount)
        printable = printable && c >= 0x20 && c != 0x7F;
    line += (printable ? amount : "?") + "\t";
    return printable;
}

// A report is read as a time series: a clock set back must not make it run
// backwards.
std::int64_t report_time(std::int64_t& last_time)
{
    std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    if (now < last_time)
        now = last_time;
    last_time = now;
    return now;
}

} // namespace

poll_outcome poll_once(http_client& client, const std::string& game_cookie,
                       const settings& hosts, std::ostream& out, std::int64_t& last_time,
                       line_status& written)
{
    const std::string url = service_url(hosts.game_world_host, "/village.php");
    std::string line;
    std::vector<std::string> missing;
    bool held = true;
    try {
        reset(client);
        client.request_headers["Cookie"] = game_cookie;
        client.request_headers["User-Agent"] = user_agent;
        fetch(url, "", client);

        line = std::to_string(report_time(last_time)) + "\t";
        for (const char* name : resource_names)
            if (!add_field(line, find_amount(client.body, name), client.body))
                missing.push_back(name);
        if (!add_field(line, find_population(client.body), client.body))
            missing.push_back("population");
    } catch (const std::bad_alloc&) {
        // A page too large for the memory there is: the poll found nothing.
        reset(client);
        held = false;
        line = std::to_string(report_time(last_time)) + "\t?\t?\t?\t?\t?\t";
        missing.assign(resource_names, resource_names + 4);
        missing.push_back("population");
    }

    // The line goes out whole or not at all; a write that failed once must
    // not silence every later line.
    out.clear();
    out << line << '\n' << std::flush;
    written = last_line_status(out);
    if (written != line_written)
        report_unwritten_line(written == line_reader_gone);
    report_poll(url, client, missing, 5);

    if (missing.size() < 5)
        return poll_fields;
    return held && client.failure == failure_none ? poll_no_fields : poll_no_page;
}

int status_after_line(line_status written, std::int32_t interval)
{
    if (written == line_reader_gone)
        return 1;
    if (interval < 0)
        return written == line_written ? 0 : 1;
    return -1;
}

int poll_village(http_client& client, const std::string& game_cookie, std::int32_t interval,
                 const settings& hosts, std::ostream& out, long long max_polls)
{
    // The one polling loop, with signing in again left off.
    return poll_and_renew(account(), 0, client, game_cookie, interval, hosts, out, max_polls);
}
