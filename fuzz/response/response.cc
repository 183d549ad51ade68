// What a server sends, through a real loopback connection into fetch. The
// input's first line chooses how the answer ends ("reset", "stall", else a
// close) and, after a blank, the bound on head and body; the rest is the
// answer, byte for byte.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz/support/peer.h"
#include "http/http_client.h"

namespace {

struct control {
    peer_end end = end_close;
    std::size_t limit = 4096;
};

control read_control(const std::string& line)
{
    control c;
    if (!line.empty() && line[0] == 'r')
        c.end = end_reset;
    if (!line.empty() && line[0] == 's')
        c.end = end_stall;
    std::string::size_type blank = line.find(' ');
    if (blank != std::string::npos) {
        long value = std::strtol(line.c_str() + blank + 1, nullptr, 10);
        c.limit = value < 0 ? 0 : value > (1 << 20) ? (1 << 20) : static_cast<std::size_t>(value);
    }
    return c;
}

// Where the body starts when the head ends with a blank line within the
// bound: a status line of any content, header lines, then a line that is
// empty but for one CR. Lines end at LF or NUL, and only a line with its
// end counts. The status line costs its bytes and 64 more; a header line
// its bytes (twice over without ":") and 64 more, and at least 128 and 64
// when its name is new; a line as long as the room left is cut, and so is
// a line without ":" whose cost is beyond the room. npos when the head
// does not end within the bound.
std::string::size_type head_end(const std::string& answer, std::size_t limit)
{
    std::string::size_type start = 0;
    std::size_t room = limit;
    std::set<std::string> names;
    for (bool status_line = true;; status_line = false) {
        if (room == 0)
            return std::string::npos;
        std::string::size_type end = answer.find_first_of(std::string("\n\0", 2), start);
        if (end == std::string::npos)
            return std::string::npos;
        std::string line = answer.substr(start, end - start);
        if (line.size() >= room)
            return std::string::npos;
        start = end + 1;
        if (!status_line && (line.empty() || line == "\r"))
            return start;
        std::size_t cost = line.size() + 64;
        if (!status_line) {
            std::string::size_type colon = line.find(':');
            if (colon == std::string::npos) {
                cost += line.size();
                if (cost > room)
                    return std::string::npos;
            }
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (names.insert(line.substr(0, colon)).second && cost < 128 + 64)
                cost = 128 + 64;
        }
        room = cost < room ? room - cost : 0;
    }
}

// The head lines between the status line and the blank line.
std::size_t header_lines(const std::string& head)
{
    std::size_t lines = 0;
    for (char c : head)
        lines += c == '\n' || c == '\0';
    return lines - 2;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    std::string::size_type line_end = input.find('\n');
    control c = read_control(input.substr(0, line_end));
    std::string answer = line_end == std::string::npos ? "" : input.substr(line_end + 1);


    std::string url = "http://127.0.0.1:" + std::to_string(peer_port()) + "/r";
    int descriptors = open_descriptors();
    peer_expect({{answer, c.end}});
    http_client client;
    // Only a stalled answer waits for the time limit; elsewhere running
    // into it would be a hang.
    client.limits = {c.end == end_stall ? 10 : 5000, c.limit, c.limit};
    auto start = std::chrono::steady_clock::now();
    fetch(url, "", client);
    auto took = std::chrono::steady_clock::now() - start;
    peer_settle(1);
    if (open_descriptors() != descriptors)
        fail("a socket was left open");
    if (took > std::chrono::seconds(2))
        fail("fetch outlasted the time limit");

    if (client.body.size() > c.limit)
        fail("body longer than the bound");
    if (answer.find(client.body) == std::string::npos)
        fail("body is not a run of the received bytes");
    if (client.headers.size() != client.header_values.size())
        fail("headers and header_values name different fields");
    for (const auto& field : client.header_values) {
        if (field.second.empty() || client.headers[field.first] != field.second.back())
            fail("a header is not the last of its values");
        for (const std::string& value : field.second)
            if (field.first.size() > c.limit || value.size() > c.limit)
                fail("a header line longer than the bound");
    }

    // A whole head within the bound: the body is every byte after it, up
    // to the bound. A reset may cut it short, and so may the time limit
    // when the peer is slow to send before it stalls.
    std::string::size_type body_start = head_end(answer, c.limit);
    if (body_start == std::string::npos && client.failure == failure_none)
        fail("a head that never came to its end taken for a whole one");
    if (body_start != std::string::npos && c.end == end_close && client.failure != failure_none)
        fail("a whole answer taken for a failure");
    if (body_start != std::string::npos) {
        std::string expected = answer.substr(body_start, c.limit);
        if (expected.compare(0, client.body.size(), client.body) != 0)
            fail("body is not the bytes after the head");
        if (c.end != end_close)
            return 0;
        if (client.body != expected)
            fail("body differs from the bytes after the head");
        if (client.failure != failure_none)
            fail("a whole head and its close taken for a failure");
        std::size_t values = 0;
        for (const auto& field : client.header_values)
            values += field.second.size();
        if (values != header_lines(answer.substr(0, body_start)))
            fail("a header line was lost");
    }
    return 0;
}
