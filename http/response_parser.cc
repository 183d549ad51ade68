#include "http/response_parser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "text/text.h"

namespace {

// What a stored head line costs beyond its bytes, its line end and
// bookkeeping included: a flood of short lines must not slip under the bound.
const std::size_t line_charge = 64;
// What a new name costs at least: a node in each of the two maps.
const std::size_t name_charge = 128;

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

char lower(char b)
{
    return static_cast<char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
}

// One spelling for every way of writing a name: "set-cookie" and
// "SET-COOKIE" both become "Set-Cookie", as the stages look them up.
void canonical_name(std::string& name)
{
    bool word_start = true;
    for (char& b : name) {
        b = lower(b);
        if (word_start && b >= 'a' && b <= 'z')
            b = static_cast<char>(b - 'a' + 'A');
        word_start = b == '-';
    }
}

// Splits a head line at its first ":" (the line is taken apart); a line
// without one serves as both name and value. One blank before the value goes.
std::string take_name(std::string& line)
{
    std::string::size_type colon = line.find(':');
    std::string name;
    if (colon == std::string::npos) {
        name = line;
    } else {
        name.assign(line, 0, colon);
        line.erase(0, colon + 1);
    }
    if (!line.empty() && line[0] == ' ')
        line.erase(0, 1);
    return name;
}

// Stores one head line and gives what it cost beyond its counted bytes
// when its name is new. The plain dialect stores it in the client at once;
// the standard one holds it until the head ends.
std::size_t store_header_line(response_parser& p, http_client& client, std::string& line)
{
    std::string name = take_name(line);
    if (p.dialect == dialect_standard) {
        canonical_name(name);
        bool known = client.header_values.count(name) > 0;
        std::vector<std::string>& values = p.head[name];
        std::size_t extra = known || !values.empty() ? 0 : name_charge;
        values.push_back(std::move(line));
        return extra;
    }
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

parse_status fail(response_parser& p, http_client& client, request_failure failure)
{
    client.failure = failure;
    p.stage = response_parser::done;
    return parse_failed;
}

std::string trimmed(const std::string& text)
{
    std::string::size_type first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

// Every element of every Content-Length value, which must all be the same
// number (RFC 9112, 6.3). False when they are not, or one is no number.
bool content_length(const std::vector<std::string>& values, unsigned long long& length)
{
    bool seen = false;
    for (const std::string& value : values) {
        for (const std::string& element : split(",", value)) {
            std::string digits = trimmed(element);
            unsigned long long n = 0;
            if (digits.empty())
                return false;
            for (char d : digits) {
                if (d < '0' || d > '9' || n > (~0ull - 9) / 10)
                    return false;
                n = n * 10 + static_cast<unsigned long long>(d - '0');
            }
            if (seen && n != length)
                return false;
            length = n;
            seen = true;
        }
    }
    return seen;
}

// True when chunked is the last coding named (RFC 9112, 6.3: a response
// whose last coding is another runs to the close).
bool chunked_is_last(const std::vector<std::string>& values)
{
    std::string last;
    for (const std::string& value : values)
        for (const std::string& element : split(",", value))
            if (!trimmed(element).empty())
                last = trimmed(element);
    for (char& b : last)
        b = lower(b);
    return last == "chunked";
}

const std::vector<std::string>* values_of(const header_value_map& head, const char* name)
{
    header_value_map::const_iterator found = head.find(name);
    return found == head.end() ? nullptr : &found->second;
}

// The body's room within the bound, which counts everything the body holds.
std::size_t body_room(const http_client& client)
{
    std::size_t bound = client.limits.body_bytes;
    return bound - std::min(bound, client.body.size());
}

void reserve_announced(http_client& client, unsigned long long length)
{
    // An announced length sizes the body at once, so that no copy of a
    // growing body stands beside it.
    if (length > 0)
        client.body.reserve(client.body.size() +
                            static_cast<std::size_t>(std::min<unsigned long long>(length, body_room(client))));
}

// The standard dialect's head is the client's once it has ended.
void keep_head(response_parser& p, http_client& client)
{
    client.status = p.status;
    client.reason = std::move(p.reason);
    for (header_value_map::value_type& field : p.head) {
        client.headers[field.first] = field.second.back();
        std::vector<std::string>& values = client.header_values[field.first];
        for (std::string& value : field.second)
            values.push_back(std::move(value));
    }
}

// The opening bytes of a status line over HTTPS, judged one at a time: as
// many as "PRI * HTTP/2.0" holds, the longest thing they must tell apart.
const std::size_t opening_bytes = 14;
const char http2_preface[] = "PRI * HTTP/2.0";
// An HTTP/2 frame's header: length (3 bytes), type, flags, stream (4 bytes).
const std::size_t frame_header_bytes = 9;

bool digit(char b)
{
    return b >= '0' && b <= '9';
}

// Whether the byte at i fits "HTTP/1.x nnn": a version of HTTP/1 and a
// status code from 100 to 599 (RFC 9110, 15: no other is valid).
bool fits_status_start(const std::string& line, std::size_t i)
{
    const char b = line[i];
    if (i < 7)
        return b == "HTTP/1."[i];
    if (i == 8)
        return b == ' ';
    if (i == 9)
        return b >= '1' && b <= '5';
    return digit(b);
}

// An HTTP/2 server's first frame: SETTINGS (type 4, a length in sixes) or
// GOAWAY (type 7, at least 8 bytes), on stream 0.
bool http2_frame(const std::string& header)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(header.data());
    unsigned long length = (static_cast<unsigned long>(b[0]) << 16) | (b[1] << 8) | b[2];
    bool stream_zero = (b[5] & 0x7f) == 0 && b[6] == 0 && b[7] == 0 && b[8] == 0;
    return stream_zero && ((b[3] == 4 && length % 6 == 0) || (b[3] == 7 && length >= 8));
}

// A frame header may hold any byte, LF and NUL among them.
bool may_be_frame(const std::string& line)
{
    return !line.empty() && line[0] == '\0';
}

// The opening of a status line over HTTPS, its line end not yet come:
// failure_none while it may still be HTTP/1.x, else what it is instead.
request_failure status_opening(const std::string& line)
{
    if (may_be_frame(line)) {
        if (line.size() < frame_header_bytes)
            return failure_none;
        return http2_frame(line) ? failure_http2_only : failure_not_http;
    }
    const std::size_t preface = sizeof http2_preface - 1;
    if (line.compare(0, std::min(line.size(), preface), http2_preface, 0,
                     std::min(line.size(), preface)) == 0)
        return line.size() < preface ? failure_none : failure_http2_only;
    for (std::size_t i = 0; i < line.size() && i < 12; ++i)
        if (!fits_status_start(line, i))
            return failure_not_http;
    // After the code, a blank and the reason, or the line's end.
    if (line.size() > 12 && line[12] != ' ' && line[12] != '\r')
        return failure_not_http;
    if (line.size() > 13 && line[12] == '\r')
        return failure_not_http;
    if (line.size() > 13 && line[13] == '\0')
        return failure_bad_framing;
    return failure_none;
}

// A whole status line over HTTPS, its CR dropped: the code, or 0 when the
// line is not "HTTP/1.x nnn" with a blank or nothing after it.
std::int32_t standard_status(std::string line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() < 12 || (line.size() > 12 && line[12] != ' '))
        return 0;
    for (std::size_t i = 0; i < 12; ++i)
        if (!fits_status_start(line, i))
            return 0;
    return (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
}

// The head's blank line came: how the body ends follows from it.
parse_status end_head(response_parser& p, http_client& client)
{
    p.body_start = client.body.size();
    if (p.dialect == dialect_plain) {
        // Only announced: the body still runs to the close.
        header_map::const_iterator length = client.headers.find("Content-Length");
        if (length != client.headers.end()) {
            p.announced = true;
            p.announced_length = std::strtoull(length->second.c_str(), nullptr, 10);
            reserve_announced(client, p.announced_length);
        }
        p.stage = response_parser::in_body;
        return parse_head_done;
    }
    // The program never asks to switch protocols: what would follow a 101
    // is no HTTP/1.1 answer.
    if (p.status == 101)
        return fail(p, client, failure_not_http);
    // An interim answer (100 Continue, 103 Early Hints) comes before the
    // real one, which has a head of its own.
    if (p.status >= 100 && p.status <= 199) {
        p.head.clear();
        p.status = 0;
        p.status_line = true;
        return parse_more;
    }
    const std::vector<std::string>* codings = values_of(p.head, "Transfer-Encoding");
    const std::vector<std::string>* lengths = values_of(p.head, "Content-Length");
    p.framing = response_parser::to_close;
    if (p.status == 204 || p.status == 304) {
        p.framing = response_parser::by_length;
        p.left = 0;
    } else if (codings) {
        if (chunked_is_last(*codings))
            p.framing = response_parser::chunked;
    } else if (lengths) {
        if (!content_length(*lengths, p.left))
            return fail(p, client, failure_bad_framing);
        p.framing = response_parser::by_length;
    }
    keep_head(p, client);
    p.head.clear();
    if (p.framing == response_parser::by_length)
        reserve_announced(client, p.left);
    p.stage = response_parser::in_body;
    return parse_head_done;
}

// What follows the status code and its blank, without the line's CR; no
// more than a cause line could show.
std::string reason_phrase(const std::string& line, std::string::size_type space)
{
    std::string::size_type blank =
        space == std::string::npos ? std::string::npos : line.find(' ', space + 1);
    if (blank == std::string::npos)
        return "";
    std::string reason = line.substr(blank + 1, 256);
    if (!reason.empty() && reason.back() == '\r')
        reason.pop_back();
    return reason;
}

// One head line, ended (whole) or cut by the bound.
parse_status take_head_line(response_parser& p, http_client& client, bool whole)
{
    std::string& line = p.line;
    bool cut = !whole;
    if (p.status_line) {
        charge(p.head_room, line.size() + line_charge);
        std::string::size_type space = line.find(' ');
        std::string reason = reason_phrase(line, space);
        if (p.dialect == dialect_standard) {
            // A status line cut by the bound fails by the bound below.
            p.status = whole ? standard_status(line) : 0;
            if (whole && p.status == 0)
                return fail(p, client, failure_not_http);
            p.reason = std::move(reason);
        } else if (space != std::string::npos) {
            client.status = to_int32(line.substr(space + 1));
            client.reason = std::move(reason);
        }
        p.status_line = false;
    } else {
        // A line that begins with a blank continues the one before it
        // (obs-fold) or hides a field before the first: RFC 9112, 5.2 and
        // 2.2 let a client refuse the message, as it does here.
        if (p.dialect == dialect_standard && !line.empty() && (line[0] == ' ' || line[0] == '\t'))
            return fail(p, client, failure_bad_framing);
        // A line the bound ended is no blank line, even when only its CR
        // came through: the bound has been reached, and the head ends there.
        if (whole && (line.empty() || line == "\r")) {
            line.clear();
            return end_head(p, client);
        }
        std::size_t cost = 0, keep = 0;
        if (fit_line(line, p.head_room, cost, keep)) {
            cut = true;
            line.resize(keep);
            line.shrink_to_fit();
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty()) {
            std::size_t extra = store_header_line(p, client, line);
            // A short line with a new name costs what its nodes cost.
            if (cost < extra + line_charge)
                cost = extra + line_charge;
        }
        charge(p.head_room, cost);
    }
    line.clear();
    // The bound ends the head here.
    if (cut || p.head_room == 0)
        return fail(p, client, failure_head_too_long);
    return parse_more;
}

parse_status parse_head(response_parser& p, http_client& client, const char* bytes,
                        std::size_t size, std::size_t& used)
{
    const bool standard = p.dialect == dialect_standard;
    while (used < size) {
        // Look no further than the room allows: a line end beyond it would
        // store more than the bound.
        const char* from = bytes + used;
        std::size_t room = p.head_room - std::min(p.head_room, p.line.size());
        std::size_t look = std::min(size - used, room);
        // Over HTTPS the status line's opening goes byte by byte, so that
        // it fails at the byte that shows it is no HTTP/1.x however the
        // bytes came; it judges its NULs itself.
        bool opening = standard && p.status_line && p.line.size() < opening_bytes;
        if (opening)
            look = std::min<std::size_t>(look, 1);
        const char* lf = opening && may_be_frame(p.line)
                             ? nullptr
                             : static_cast<const char*>(std::memchr(from, '\n', look));
        const char* nul = opening ? nullptr
                                  : static_cast<const char*>(std::memchr(
                                        from, '\0', lf ? static_cast<std::size_t>(lf - from) : look));
        const char* stop = nul ? nul : lf;
        std::size_t take = stop ? static_cast<std::size_t>(stop - from) : look;
        p.line.append(from, take);
        used += take + (stop ? 1 : 0);
        // A NUL in a head line is no line end over HTTPS but a malformed
        // head (RFC 9110, 5.5).
        if (nul && standard)
            return fail(p, client, failure_bad_framing);
        if (opening && !stop) {
            request_failure verdict = status_opening(p.line);
            if (verdict != failure_none)
                return fail(p, client, verdict);
        }
        if (!stop && p.line.size() < p.head_room)
            continue;
        parse_status status = take_head_line(p, client, stop != nullptr);
        if (status != parse_more || p.stage != response_parser::in_head)
            return status;
    }
    return parse_more;
}

// Appends as much as the bound allows; true when the bound is reached.
bool append_body(http_client& client, const char* bytes, std::size_t size)
{
    std::size_t take = std::min(size, body_room(client));
    // Far beyond any page, room for the whole bound at once: pages not yet
    // written cost nothing, and doubling would hold the old copy and the
    // new one side by side.
    std::string& body = client.body;
    if (body.size() + take > body.capacity() && body.size() + take > (4u << 20))
        body.reserve(client.limits.body_bytes);
    body.append(bytes, take);
    return body_room(client) == 0;
}

parse_status body_done(response_parser& p)
{
    p.stage = response_parser::done;
    return parse_body_done;
}

parse_status parse_body(response_parser& p, http_client& client, char* bytes, std::size_t size,
                        std::size_t& used)
{
    if (body_room(client) == 0 || (p.framing == response_parser::by_length && p.left == 0))
        return body_done(p);
    if (p.framing == response_parser::chunked) {
        std::size_t kept = 0;
        // The decoding stops where the bound does, so that a fault or the
        // last chunk beyond it counts alike however the bytes came.
        chunked_outcome outcome =
            decode_chunked_piece(p.chunks, bytes, size, body_room(client), kept, used);
        bool full = append_body(client, bytes, kept);
        if (outcome == chunked_fault)
            return fail(p, client, failure_bad_framing);
        return outcome == chunked_last || full ? body_done(p) : parse_more;
    }
    std::size_t take = size;
    if (p.framing == response_parser::by_length && p.left < take)
        take = static_cast<std::size_t>(p.left);
    take = std::min(take, body_room(client));
    append_body(client, bytes, take);
    used = take;
    if (p.framing == response_parser::by_length)
        p.left -= take;
    if (body_room(client) == 0 || (p.framing == response_parser::by_length && p.left == 0))
        return body_done(p);
    return parse_more;
}

} // namespace

void start_response(response_parser& p, response_dialect dialect, const http_client& client)
{
    p = response_parser();
    p.dialect = dialect;
    p.head_room = client.limits.head_bytes;
}

parse_status parse_response(response_parser& p, http_client& client, char* bytes,
                            std::size_t size, std::size_t& used)
{
    used = 0;
    switch (p.stage) {
    case response_parser::in_head:
        return parse_head(p, client, bytes, size, used);
    case response_parser::in_body:
        return parse_body(p, client, bytes, size, used);
    case response_parser::done:
        break;
    }
    return client.failure == failure_none ? parse_body_done : parse_failed;
}

void end_response(response_parser& p, http_client& client, request_failure stream_failure)
{
    switch (p.stage) {
    case response_parser::in_head:
        // A head line the connection ended is not kept.
        client.failure =
            stream_failure != failure_none ? stream_failure : failure_closed_before_head;
        break;
    case response_parser::in_body:
        if (p.dialect == dialect_plain && stream_failure == failure_timeout && p.announced &&
            client.body.size() - p.body_start >= p.announced_length)
            // The whole announced page came: only its end did not.
            client.failure = failure_kept_open;
        else if (p.dialect == dialect_standard && p.framing != response_parser::to_close &&
                 stream_failure == failure_none)
            client.failure = failure_closed_in_body;
        else
            client.failure = stream_failure;
        break;
    case response_parser::done:
        break;
    }
    p.stage = response_parser::done;
}
