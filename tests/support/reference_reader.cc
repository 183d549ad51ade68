#include "tests/support/reference_reader.h"

#include <algorithm>
#include <chrono>

#include "http/socket_layer.h"
#include "text/text.h"

namespace {

// What a stored head line costs beyond its bytes, and what a new name
// costs at least: the client's accounting, which keeps a flood of short
// lines within the bound.
const std::size_t line_charge = 64;
const std::size_t name_charge = 128;

// Everything the server sends until it ends the connection; true when the
// deadline came first.
bool receive_all(int port, int deadline_ms, std::string& bytes)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool timed_out = false;
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET / HTTP/1.1\nHost: 127.0.0.1\nConnection: close\n\n";
        send(s, request.data(), static_cast<int>(request.size()), send_flags);
        char piece[4096];
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            int ready = left.count() <= 0 ? 0 : wait_ready(s, false, static_cast<int>(left.count()) + 1);
            if (ready < 0 && interrupted())
                continue;
            if (ready == 0) {
                timed_out = true;
                break;
            }
            int got = ready < 0 ? -1 : recv(s, piece, sizeof piece, 0);
            if (got < 0 && interrupted())
                continue;
            if (got < 1)
                break;
            bytes.append(piece, static_cast<std::size_t>(got));
        }
    }
    closesocket(s);
    return timed_out;
}

enum line_end { whole, cut, ran_out };

// The bytes from at up to the next LF or NUL, which is passed over but not
// kept; cut after limit bytes.
line_end next_line(const std::string& bytes, std::size_t& at, std::size_t limit, std::string& line)
{
    line.clear();
    while (line.size() < limit) {
        if (at == bytes.size())
            return ran_out;
        char b = bytes[at++];
        if (b == '\n' || b == '\0')
            return whole;
        line += b;
    }
    return cut;
}

void spend(std::size_t& room, std::size_t cost)
{
    room -= std::min(room, cost);
}

} // namespace

reference_response reference_fetch(int port, const request_limits& limits)
{
    std::string bytes;
    bool timed_out = receive_all(port, limits.deadline_ms, bytes);
    return reference_read(bytes, timed_out, limits);
}

reference_response reference_read(const std::string& bytes, bool timed_out,
                                  const request_limits& limits)
{
    reference_response r;
    const request_failure ended = timed_out ? failure_timeout : failure_closed_before_head;
    std::size_t at = 0, room = limits.head_bytes;
    std::string line;
    line_end end = next_line(bytes, at, room, line);
    if (end == ran_out) {
        r.failure = ended;
        return r;
    }
    spend(room, line.size() + line_charge);
    if (line.find(' ') != std::string::npos)
        r.status = to_int32(line.substr(line.find(' ') + 1));
    for (;;) {
        if (end == cut || room == 0) {
            r.failure = failure_head_too_long;
            return r;
        }
        end = next_line(bytes, at, room, line);
        if (end == ran_out) {
            r.failure = ended;
            return r;
        }
        if (end == whole && (line.empty() || line == "\r"))
            break;
        // A line without ":" is kept as name and value: its bytes count
        // twice, and it is cut to what the room left holds.
        bool colon = line.find(':') != std::string::npos;
        std::size_t cost = line.size() * (colon ? 1 : 2) + line_charge;
        if (!colon && cost > room) {
            line.resize(room > line_charge ? (room - line_charge) / 2 : 0);
            cost = room;
            end = cut;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty()) {
            std::string name = colon ? line.substr(0, line.find(':')) : line;
            std::string value = colon ? line.substr(line.find(':') + 1) : line;
            if (!value.empty() && value[0] == ' ')
                value.erase(0, 1);
            if (r.header_values.count(name) == 0)
                cost = std::max(cost, name_charge + line_charge);
            r.headers[name] = value;
            r.header_values[name].push_back(value);
        }
        spend(room, cost);
    }
    r.body = bytes.substr(at, limits.body_bytes);
    if (r.body.size() < limits.body_bytes && timed_out)
        r.failure = failure_timeout;
    return r;
}
