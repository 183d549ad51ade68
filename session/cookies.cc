/*
 * Takes the Set-Cookie values of an http_client response and drops those holding control bytes. A
 * plain sign-in also drops oversized first pieces and counts what is left. Otherwise the values go
 * through a fresh cookie_store, which builds the Cookie line for the next URL. mask_cookie prints
 * cookie strings with their values hidden, and cookie_time supplies the clock for expiry checks.
 */
#include "session/cookies.h"

#include <ctime>

#include "session/cookie_store.h"
#include "session/diagnostics.h"
#include "text/text.h"

bool has_control_byte(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

namespace {

// A name a terminal shows as it is: printable ASCII, and not so long that
// it fills the progress line.
bool printable_name(const std::string& cookie, std::string::size_type start,
                    std::string::size_type end)
{
    // For example, a 300-byte name fails here, and the whole piece is printed as ***.
    if (end - start > 256)
        return false;
    for (std::string::size_type i = start; i < end; ++i) {
        unsigned char c = static_cast<unsigned char>(cookie[i]);
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

} // namespace

std::string first_piece(const std::string& value)
{
    std::vector<std::string> pieces = split(" ", value);
    return pieces.empty() ? std::string() : pieces[0];
}

std::string mask_cookie(const std::string& cookie)
{
    std::string out;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type end = cookie.find(';', start);
        if (end == std::string::npos)
            end = cookie.size();
        std::string::size_type equals = cookie.find('=', start);
        // equals < end also rejects an equals sign that belongs to a later piece, since find
        // searches past the semicolon: "a;b=1" gives "***;b=***".
        if (equals < end && printable_name(cookie, start, equals))
            out.append(cookie, start, equals + 1 - start).append("***");
        else if (end > start)
            out += "***";
        if (end == cookie.size())
            return out;
        out += ';';
        start = end + 1;
    }
}

std::vector<std::string> set_cookie_values(const http_client& client)
{
    std::vector<std::string> values;
    header_value_map::const_iterator cookies = client.header_values.find("Set-Cookie");
    if (cookies == client.header_values.end())
        return values;
    for (const std::string& value : cookies->second)
        if (!has_control_byte(value))
            values.push_back(value);
    return values;
}

std::vector<std::string> plain_cookie_values(const http_client& client)
{
    std::vector<std::string> values = set_cookie_values(client);
    std::vector<std::string> kept;
    // Only the first piece is measured, so long attributes never cause a value to be dropped.
    for (std::string& value : values)
        if (first_piece(value).size() <= largest_cookie)
            kept.push_back(std::move(value));
    return kept;
}

std::size_t cookies_set(const std::vector<std::string>& values)
{
    std::size_t set = 0;
    for (const std::string& value : values)
        if (!value.empty() && value[0] != ' ')
            ++set;
    return set;
}

std::string too_many_cookies(std::size_t set)
{
    return "the response set " + std::to_string(set) + " cookies, more than the " +
           std::to_string(cookies_per_host) + " a host keeps";
}

std::string keep_cookies(stage which, const http_client& client, const std::string& url,
                         const std::string& next_url, const settings& hosts,
                         std::vector<std::string>& notes)
{
    const std::int64_t now = cookie_time(hosts);
    cookie_store store;
    std::size_t refused = 0;
    cookie_origin from = cookie_origin_of(url);
    // Every value goes to the store, but only the size and per-host refusals are counted; ignored
    // or already expired cookies pass without a note.
    for (const std::string& value : set_cookie_values(client)) {
        cookie_outcome outcome = store_cookie(store, value, from, now);
        if (outcome == cookie_too_large || outcome == cookie_too_many)
            ++refused;
    }
    if (refused > 0)
        notes.push_back(stage_cause(which, url,
                                    std::to_string(refused) + (refused == 1 ? " cookie" : " cookies") +
                                        " refused: a host keeps at most " + std::to_string(cookies_per_host) +
                                        ", of at most " + std::to_string(largest_cookie) + " bytes each"));
    // The line is built for next_url, so each cookie's Domain, Path and Secure decide what goes
    // with the following request.
    return cookie_line(store, cookie_origin_of(next_url), now);
}

std::int64_t cookie_time(const settings& hosts)
{
    // When cookie_clock is set it replaces std::time, so every expiry check in keep_cookies uses
    // that time.
    if (hosts.cookie_clock)
        return hosts.cookie_clock();
    return static_cast<std::int64_t>(std::time(nullptr));
}

void append_cookie_piece(std::string& cookie_line, const std::string& piece)
{
    // For example, "a=1" then "b=2" gives "a=1;b=2", and "a=1;" then "b=2" gives the same line
    // without a doubled semicolon.
    if (!cookie_line.empty() && !piece.empty() && cookie_line.back() != ';')
        cookie_line += ';';
    cookie_line += piece;
}
