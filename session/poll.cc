#include <new>
#include <string>
#include <vector>

#include "session/cookies.h"
#include "session/diagnostics.h"
#include "session/page_formats.h"
#include "session/service_url.h"
#include "session/stages.h"
#include "text/server_text.h"

namespace {

const char* const resource_names[] = {"wood", "stone", "iron", "rice"};
const std::size_t field_count = 5;

// The server writes the amounts: one that could break the report line (a
// tab, a line end, a terminal escape) or bloat it counts as not found.
const std::size_t longest_amount = 64;

// Appends the field and its tab; false when it is "?".
bool add_field(std::string& fields, const pattern_match& match, const std::string& page)
{
    bool printable =
        match.found && match.spans[1].second - match.spans[1].first <= longest_amount;
    std::string amount = printable ? group(match, page, 1) : std::string();
    printable = printable && printable_text(amount);
    fields += (printable ? amount : "?") + "\t";
    return printable;
}

} // namespace

poll_result poll_once(http_client& client, const std::string& game_cookie,
                      const settings& hosts)
{
    const std::string url = service_url(hosts.game_world_host, village_page_path);
    poll_result result;
    std::vector<std::string> missing;
    bool held = true;
    try {
        reset(client);
        client.request_headers["Cookie"] = game_cookie;
        client.request_headers["User-Agent"] = user_agent;
        fetch(url, "", client);

        village_matches found = find_village_fields(client.body);
        for (int i = 0; i < 4; ++i)
            if (!add_field(result.fields, found.fields[i], client.body))
                missing.push_back(resource_names[i]);
        if (!add_field(result.fields, found.fields[4], client.body))
            missing.push_back("population");
    } catch (const std::bad_alloc&) {
        // A page too large for the memory there is: the poll found nothing.
        reset(client);
        held = false;
        result.fields = "?\t?\t?\t?\t?\t";
        missing.assign(resource_names, resource_names + 4);
        missing.push_back("population");
    }
    result.cause = poll_cause(url, client, missing, field_count);
    result.url = url;
    // A server that kept the connection open still sent its page; one whose
    // page ended before its framing said (HTTPS) did not: that is a failed
    // request, not an ended session.
    bool page_came = client.failure == failure_none || client.failure == failure_kept_open;
    if (missing.size() < field_count)
        result.outcome = poll_fields;
    else
        result.outcome = held && page_came ? poll_no_fields : poll_no_page;
    return result;
}
