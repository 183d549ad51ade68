#include "session/renewal.h"

#include <sstream>

#include "console/line_output.h"
#include "console/pause.h"

namespace {

const std::int32_t longest_pause = 30 * 60;

// Writes the lines of a sign-in attempt. Progress lines begin with "#"
// already; a failed attempt's error line is wrapped so that the report
// stays a data file.
void write_attempt(const std::string& said, bool failed, std::int32_t pause, std::ostream& out)
{
    std::istringstream lines(said);
    std::string line;
    bool wrapped = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '#') {
            out << line << std::endl;
        } else {
            out << "# renewal failed: " << line << "; next try in " << pause << " s" << std::endl;
            wrapped = true;
        }
    }
    if (failed && !wrapped)
        out << "# renewal failed; next try in " << pause << " s" << std::endl;
}

// Signs in until it succeeds, pausing between the attempts without polling.
// False when the report's reader has gone: no line will reach it any more.
bool sign_in_again(const account& who, http_client& client, std::string& game_cookie,
                   std::int32_t interval, const settings& hosts, std::ostream& out)
{
    for (int failures = 1;; ++failures) {
        std::ostringstream said;
        bool ok = sign_in(who, interval, client, hosts, said, game_cookie);
        std::int32_t pause = ok ? 0 : renewal_pause(failures, interval, hosts.renew_min_pause_seconds);
        out.clear();
        write_attempt(said.str(), !ok, pause, out);
        if (last_line_status(out) == line_reader_gone)
            return false;
        if (ok)
            return true;
        pause_seconds(pause);
    }
}

} // namespace

std::int32_t renewal_pause(int failures, std::int32_t interval, std::int32_t min_pause)
{
    std::int64_t first = interval > min_pause ? interval : min_pause;
    std::int64_t limit = first > longest_pause ? first : longest_pause;
    std::int64_t pause = first;
    for (int i = 1; i < failures && pause < limit; ++i)
        pause *= 2;
    return static_cast<std::int32_t>(pause < limit ? pause : limit);
}

int poll_and_renew(const account& who, std::int32_t renew_after, http_client& client,
                   std::string game_cookie, std::int32_t interval, const settings& hosts,
                   std::ostream& out, long long max_polls)
{
    std::int64_t last_time = INT64_MIN;
    std::int32_t empty_pages = 0;
    for (long long polls = 1;; ++polls) {
        line_status written = line_written;
        poll_outcome seen = poll_once(client, game_cookie, hosts, out, last_time, written);
        // A network outage says nothing about the game session.
        if (seen == poll_fields)
            empty_pages = 0;
        else if (seen == poll_no_fields)
            ++empty_pages;
        int status = status_after_line(written, interval);
        if (status >= 0)
            return status;
        if (polls == max_polls)
            return 0;
        if (renew_after <= 0 || empty_pages < renew_after) {
            pause_seconds(interval);
            continue;
        }
        if (!sign_in_again(who, client, game_cookie, interval, hosts, out))
            return 1;
        empty_pages = 0;
    }
}
