#include <string>

#include "http/exchange.h"

#include "http/url.h"
#include "text/text.h"

namespace {

// What a stored head line costs beyond its bytes, its line end and
// bookkeeping included: a flood of short lines must not slip under the bound.
const std::size_t line_charge = 64;
// What a new name costs at least: a node in each of the two maps.
const std::size_t name_charge = 128;

// Why a head did not come whole: what ended the connection, or its plain end.
request_failure ended_early(const connection& c)
{
    return c.failure != failure_none ? c.failure : failure_closed_before_head;
}

void charge(std::size_t& room, std::size_t cost)
{
    room = cost < room ? room - cost : 0;
}

// The bound counts a stored byte once, though the two maps each keep a
// copy: a head takes at most about twice the bound. A line without ":" is
// kept as name and as value, so its bytes count twice; one that does not
// fit the room left is cut to what fits. True when the line was cut.
bool fit_line(const std::string& line, std::size_t room, std::size_t& cost, std::size_t& keep)
{
    bool whole_is_value = line.find(':') == std::string::npos;
    std::size_t weight = whole_is_value ? 2 : 1;
    keep = line.size();
    cost = weight * line.size() + line_charge;
    if (!whole_is_value || cost <= room)
        return false;
    keep = room > line_charge ? (room - line_charge) / weight : 0;
    cost = room;
    return true;
}

// Stores one head line, split at its first ":" (the line is taken apart),
// and gives what it cost beyond its counted bytes when its name is new.
std::size_t store_header_line(http_client& client, std::string& line)
{
    std::string::size_type colon = line.find(':');
    std::string name;
    if (colon == std::string::npos) {
        // A line without ":" serves as both name and value.
        name = line;
    } else {
        name.assign(line, 0, colon);
        line.erase(0, colon + 1);
    }
    if (!line.empty() && line[0] == ' ')
        line.erase(0, 1);
    std::size_t extra = 0;
    header_value_map::iterator values = client.header_values.find(name);
    if (values == client.header_values.end()) {
        extra = name_charge;
        values = client.header_values.emplace(name, std::vector<std::string>()).first;
    }
    client.headers[name] = line;
    values->second.push_back(std::move(line));
    return extra;
}

// Reads the status line and header lines. The head as a whole is held to
// its bound, counted as stored, so a server cannot fill memory with an
// endless head. Only whole lines count: a line the connection ended is
// dropped. Gives failure_none when the head came to its blank line.
request_failure read_head(http_client& client, connection& c)
{
    std::size_t room = client.limits.head_bytes;
    std::string line;
    line_outcome got = read_line(c, room, line);
    if (got == line_broken)
        return ended_early(c);
    charge(room, line.size() + line_charge);
    std::string::size_type space = line.find(' ');
    if (space != std::string::npos)
        client.status = to_int32(line.substr(space + 1));

    for (;;) {
        if (got == line_cut || room == 0) {
            // The bound ends the head here.
            close_connection(c);
            return failure_head_too_long;
        }
        got = read_line(c, room, line);
        if (got == line_broken)
            return ended_early(c);
        // A line the bound ended is no blank line, even when only its CR
        // came through: the bound has been reached, and the head ends there.
        if (got == line_whole && (line.empty() || line == "\r"))
            return failure_none;
        std::size_t cost = 0, keep = 0;
        if (fit_line(line, room, cost, keep)) {
            got = line_cut;
            line.resize(keep);
            line.shrink_to_fit();
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty()) {
            std::size_t extra = store_header_line(client, line);
            // A short line with a new name costs what its nodes cost.
            if (cost < extra + line_charge)
                cost = extra + line_charge;
        }
        charge(room, cost);
    }
}

} // namespace

void send_request(http_client& client, const std::string& url, const std::string& request_body,
                  connection& c)
{
    url_parts parts = split_url(url);
    c.secure = parts.scheme == "https";
    exchange(parts.host, request_target(parts), client, c, parts.port, request_body);
}

void exchange(const std::string& host, const std::string& path, http_client& client,
              connection& c, std::int32_t port, const std::string& request_body)
{
    client.status = 0;
    client.headers.clear();

    if (client.request_headers.find("Host") == client.request_headers.end())
        client.request_headers["Host"] = host;

    bool post = client.mode == mode_post || (client.mode == mode_auto && !request_body.empty());
    if (post)
        client.request_headers["Content-Length"] = std::to_string(request_body.size());
    client.request_headers["Connection"] = "close";

    // The whole request in one buffer, for one send call. Plain peers get
    // the bare LF they have always had; HTTPS servers the standard CR LF.
    const char* line_end = c.secure ? "\r\n" : "\n";
    std::string request = post ? "POST " : "GET ";
    request += path;
    if (client.mode == mode_query && !request_body.empty())
        request += "?" + request_body;
    request += " HTTP/1.1";
    request += line_end;
    for (header_map::const_iterator h = client.request_headers.begin();
         h != client.request_headers.end(); ++h) {
        request += h->first;
        request += ": ";
        request += h->second;
        request += line_end;
    }
    request += line_end;
    if (client.mode != mode_query)
        request += request_body;

    start_deadline(c, client.limits.deadline_ms);
    client.failure = open_connection(c, host, port, client.lookup);
    if (client.failure == failure_none && c.secure)
        client.failure = start_tls(c, client, host, port);
    if (client.failure != failure_none)
        return;
    if (!send_all(c, request)) {
        client.failure = ended_early(c);
        return;
    }
    client.failure = read_head(client, c);
}
