#include <cstdint>
#include <ctime>
#include <new>
#include <string>

#include "session/console.h"
#include "session/line_output.h"
#include "session/pattern.h"
#include "session/stages.h"

namespace {

const char* const resource_names[] = {"wood", "stone", "iron", "rice"};

// The server writes the amounts: one that could break the report line (a
// tab, a line end, a terminal escape) or bloat it counts as not found.
const std::size_t longest_amount = 64;

std::string field(const pattern_match& match, const std::string& page)
{
    bool printable =
        match.found && match.spans[1].second - match.spans[1].first <= longest_amount;
    std::string amount = printable ? group(match, page, 1) : std::string();
    for (unsigned char c : amount)
        printable = printable && c >= 0x20 && c != 0x7F;
    return (printable ? amount : "?") + "\t";
}

// One poll's report line, its line end included.
std::string poll_once(http_client& client, const std::string& game_cookie,
                      const settings& hosts)
{
    reset(client);
    client.request_headers["Cookie"] = game_cookie;
    client.request_headers["User-Agent"] = user_agent;
    fetch("http://" + hosts.game_world_host + "/village.php", "", client);

    std::string line = std::to_string(static_cast<std::int64_t>(std::time(nullptr))) + "\t";
    for (const char* name : resource_names)
        line += field(find_amount(client.body, name), client.body);
    return line + field(find_population(client.body), client.body) + "\n";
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

int poll_village(http_client& client, const std::string& game_cookie, std::int32_t interval,
                 const settings& hosts, std::ostream& out, std::ostream& err,
                 long long max_polls)
{
    for (long long polls = 1;; ++polls) {
        std::string line;
        try {
            line = poll_once(client, game_cookie, hosts);
        } catch (const std::bad_alloc&) {
            // A page too large for the memory there is: the poll found nothing.
            reset(client);
            line = std::to_string(static_cast<std::int64_t>(std::time(nullptr))) +
                   "\t?\t?\t?\t?\t?\t\n";
        }

        // A write that failed once must not silence every later line.
        out.clear();
        out << line << std::flush;
        line_status status = last_line_status(out);
        if (status == line_reader_gone) {
            err << "standard output is closed: stopping" << std::endl;
            return 1;
        }
        if (status == line_not_written)
            err << "a report line could not be written to standard output" << std::endl;

        if (interval < 0)
            return status == line_written ? 0 : 1;
        if (polls == max_polls)
            return 0;
        pause_seconds(interval);
    }
}
