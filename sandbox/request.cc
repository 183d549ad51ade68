/*
 * Reads one HTTP/1.x request from a connection into an http_request under a single deadline for
 * the whole request. A reader holds a growing buffer and a read position. read_line hands out
 * lines and refills through receive_some when it needs more. read_request takes the request line,
 * then headers up to the blank line, then a body of exactly Content-Length bytes. Caps on line
 * length, header count and body size make oversized input read_malformed, while a stream that
 * closes, fails or runs out of time gives read_gone.
 */
#include "sandbox/request.h"

#include <chrono>

namespace {

// Bounds that keep a hostile client from filling memory.
const std::size_t max_line_bytes = 8192;
// Requests may carry at most 100 headers and a 1 MiB body; parse_length applies the body cap.
const std::size_t max_header_count = 100;
const std::size_t max_body_bytes = 1024 * 1024;

// position marks the first unconsumed byte. Consumed bytes are never dropped, so the buffer holds
// the whole request read so far.
struct reader {
    connection* source;
    clock_type::time_point deadline;
    std::string buffer;
    std::string::size_type position = 0;
};

enum line_outcome { line_ok, line_too_long, line_gone };

// Appends whatever bytes arrive next. False at the end of the stream, on an
// error, at the deadline, or when the server is stopping.
bool fill(reader& r)
{
    char chunk[4096];
    // The deadline is fixed once per request, so each refill waits only for the time that is left.
    std::size_t got = receive_some(*r.source, chunk, sizeof chunk, r.deadline);
    r.buffer.append(chunk, got);
    return got > 0;
}

line_outcome read_line(reader& r, std::string& line)
{
    for (;;) {
        std::string::size_type end = r.buffer.find('\n', r.position);
        if (end != std::string::npos) {
            // The count includes a trailing CR, so a CRLF line is refused once its text reaches
            // 8192 bytes, while an LF-only line of 8192 bytes passes.
            if (end - r.position > max_line_bytes)
                return line_too_long;
            line = r.buffer.substr(r.position, end - r.position);
            r.position = end + 1;
            // Stripping one CR lets both CRLF and bare LF line ends work.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line_ok;
        }
        // This is tested before each refill, so a line with no newline yet stops growing at the
        // cap plus at most one 4096-byte chunk.
        if (r.buffer.size() - r.position > max_line_bytes)
            return line_too_long;
        if (!fill(r))
            return line_gone;
    }
}

// "METHOD TARGET HTTP/x.y" with single blanks; the target must be a path.
bool parse_request_line(const std::string& line, http_request& request)
{
    // Both blanks must be present with text between them. "GET /" has no version and "GET  /
    // HTTP/1.1" has an empty target, so both are refused. The method is not checked against any
    // list.
    std::string::size_type first = line.find(' ');
    if (first == std::string::npos || first == 0)
        return false;
    std::string::size_type second = line.find(' ', first + 1);
    if (second == std::string::npos || second == first + 1)
        return false;
    std::string version = line.substr(second + 1);
    if (version.compare(0, 5, "HTTP/") != 0 || version.find(' ') != std::string::npos)
        return false;
    request.method = line.substr(0, first);
    request.target = line.substr(first + 1, second - first - 1);
    if (request.target[0] != '/')
        return false;
    std::string::size_type question = request.target.find('?');
    // Without "?", substr with npos takes the whole target and query stays empty; "/a?" also gives
    // an empty query.
    request.path = request.target.substr(0, question);
    if (question != std::string::npos)
        request.query = request.target.substr(question + 1);
    return true;
}

bool parse_header_line(const std::string& line, header_field& header)
{
    std::string::size_type colon = line.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    header.name = line.substr(0, colon);
    // A blank before the colon, as in "Host :", refuses the line instead of being trimmed.
    if (header.name.find_first_of(" \t") != std::string::npos)
        return false;
    std::string value = line.substr(colon + 1);
    std::string::size_type start = value.find_first_not_of(" \t");
    std::string::size_type end = value.find_last_not_of(" \t");
    // Only blanks and tabs are trimmed, at both ends. A value made only of whitespace becomes
    // empty.
    header.value =
        start == std::string::npos ? std::string() : value.substr(start, end - start + 1);
    return true;
}

bool parse_length(const std::string& text, std::size_t& length)
{
    // Nine digits keep the number below 10^9, well inside size_t, before the 1 MiB cap applies. A
    // sign, a blank or a comma-separated list fails.
    if (text.empty() || text.size() > 9)
        return false;
    length = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    return length <= max_body_bytes;
}

} // namespace

const std::string* find_header(const http_request& request, const std::string& name)
{
    for (const header_field& h : request.headers) {
        // Names are compared ASCII case-insensitively. The first match wins, so later copies of a
        // repeated header are ignored.
        if (h.name.size() != name.size())
            continue;
        bool same = true;
        for (std::string::size_type i = 0; same && i < name.size(); ++i) {
            char a = h.name[i], b = name[i];
            if (a >= 'A' && a <= 'Z')
                a = static_cast<char>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z')
                b = static_cast<char>(b - 'A' + 'a');
            same = a == b;
        }
        if (same)
            return &h.value;
    }
    return nullptr;
}

read_outcome read_request(connection& c, int timeout_seconds, http_request& request)
{
    reader r;
    r.source = &c;
    r.deadline = clock_type::now() + std::chrono::seconds(timeout_seconds);
    // Clearing the request first leaves nothing from an earlier request on the same connection.
    request = http_request();

    std::string line;
    // A few blank lines before the request line are tolerated, as servers do.
    int blanks = 0;
    do {
        line_outcome got = read_line(r, line);
        if (got == line_gone)
            return read_gone;
        if (got == line_too_long)
            return read_malformed;
    } while (line.empty() && ++blanks < 4);
    if (!parse_request_line(line, request))
        return read_malformed;

    for (;;) {
        line_outcome got = read_line(r, line);
        if (got == line_gone)
            return read_gone;
        if (got == line_too_long)
            return read_malformed;
        if (line.empty())
            break;
        // The count is checked before adding, so exactly 100 headers are accepted and a 101st is
        // malformed.
        if (request.headers.size() >= max_header_count)
            return read_malformed;
        header_field header;
        if (!parse_header_line(line, header))
            return read_malformed;
        request.headers.push_back(header);
    }

    // Only bodies of a stated length are taken.
    if (find_header(request, "Transfer-Encoding"))
        return read_malformed;
    const std::string* length_text = find_header(request, "Content-Length");
    if (!length_text)
        return read_complete;
    std::size_t length;
    if (!parse_length(*length_text, length))
        return read_malformed;
    // Bytes that arrived along with the headers count toward the body. If the stream ends or the
    // deadline passes before length bytes arrive, the result is read_gone, never a partial body.
    while (r.buffer.size() - r.position < length) {
        if (!fill(r))
            return read_gone;
    }
    request.body = r.buffer.substr(r.position, length);
    return read_complete;
}
