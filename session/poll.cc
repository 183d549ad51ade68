#include "session/poll.h"

#include <string>
#include <vector>

#include "session/cookies.h"
#include "session/diagnostics.h"
#include "session/memory_failure.h"
#include "session/page_formats.h"
#include "session/service_url.h"
#include "session/stage_texts.h"
#include "text/server_text.h"

namespace {

// The server writes the amounts: one that could break the report line (a
// tab, a line end, a terminal escape) or bloat it counts as not found.
const std::size_t longest_amount = 64;

shown_amount amount_of(const pattern_match& match, const std::string& page)
{
    shown_amount amount;
    if (!match.found || match.spans[1].second - match.spans[1].first > longest_amount)
        return amount;
    amount.text = group(match, page, 1);
    amount.shown = printable_text(amount.text);
    if (!amount.shown)
        amount.text.clear();
    return amount;
}

} // namespace

village_reading poll_once(http_client& client, const std::string& game_cookie,
                          const settings& hosts)
{
    village_reading reading;
    reading.url = service_url(hosts.game_world_host, village_page_path);
    bool held = fits_in_memory(client, [&] {
        reset(client);
        client.request_headers["Cookie"] = game_cookie;
        client.request_headers["User-Agent"] = user_agent;
        fetch(reading.url, "", client);
        village_matches found = find_village_fields(client.body);
        for (int i = 0; i < resource_count; ++i)
            reading.amounts[i] = amount_of(found.fields[i], client.body);
    });
    // A page too large for the memory there is: the poll found nothing.
    if (!held)
        for (shown_amount& amount : reading.amounts)
            amount = shown_amount();

    std::vector<std::string> missing;
    for (int i = 0; i < resource_count; ++i)
        if (!reading.amounts[i].shown)
            missing.push_back(resource_names[i]);
    reading.cause = poll_cause(reading.url, client, missing, resource_count);
    // A server that kept the connection open still sent its page; one whose
    // page ended before its framing said (HTTPS) did not: that is a failed
    // request, not an ended session.
    bool page_came = client.failure == failure_none || client.failure == failure_kept_open;
    if (missing.size() < resource_count)
        reading.outcome = poll_fields;
    else
        reading.outcome = held && page_came ? poll_no_fields : poll_no_page;
    return reading;
}
