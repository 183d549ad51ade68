#include <cstdint>
#include <ctime>

#include "session/console.h"
#include "session/pattern.h"
#include "session/stages.h"

namespace {

const char* const resource_names[] = {"wood", "stone", "iron", "rice"};

// The server writes the amounts: one that could break the report line (a
// tab, a line end, a terminal escape) or bloat it counts as not found.
const std::size_t longest_amount = 64;

void print_field(std::ostream& out, const pattern_match& match, const std::string& page)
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
}

// Pauses for the whole interval, also beyond what one 32-bit count of
// milliseconds can hold.
void pause_seconds(std::int32_t seconds)
{
    std::uint64_t ms = static_cast<std::uint64_t>(seconds) * 1000;
    do {
        std::uint32_t part = ms > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(ms);
        pause_ms(part);
        ms -= part;
    } while (ms > 0);
}

} // namespace

void poll_village(http_client& client, const std::string& game_cookie, std::int32_t interval,
                  const settings& hosts, std::ostream& out, long long max_polls)
{
    for (long long polls = 1;; ++polls) {
        reset(client);
        client.request_headers["Cookie"] = game_cookie;
        client.request_headers["User-Agent"] = user_agent;
        fetch("http://" + hosts.game_world_host + "/village.php", "", client);

        // A write that failed once must not silence every later line.
        out.clear();
        out << static_cast<std::int64_t>(std::time(nullptr)) << '\t';
        for (const char* name : resource_names)
            print_field(out, find_amount(client.body, name), client.body);
        print_field(out, find_population(client.body), client.body);
        out << std::endl;

        if (interval < 0 || polls == max_polls)
            return;
        pause_seconds(interval);
    }
}
