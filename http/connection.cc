#include "http/connection.h"

#include <algorithm>
#include <cstring>

#include "http/resolve.h"
#include "http/tls.h"

namespace {

// Large enough that a page of a megabyte takes a few receive calls, which
// cost far more than copying (about 100 us each under Wine).
const std::size_t piece_size = 65536;
// TLS hands out one record at a time, 16 KiB at most: room beyond it would
// be made (and zeroed) for nothing.
const std::size_t tls_piece_size = 16384;

std::size_t piece(const connection& c)
{
    return c.tls ? tls_piece_size : piece_size;
}

// Receives the next piece after what is buffered. False when the stream
// ended, failed or ran out of time; the connection is closed then.
bool receive(connection& c)
{
    if (c.buffer.size() < piece(c))
        c.buffer.resize(piece(c));
    if (c.start == c.end)
        c.start = c.end = 0;
    else if (c.end == c.buffer.size()) {
        std::memmove(c.buffer.data(), c.buffer.data() + c.start, c.end - c.start);
        c.end -= c.start;
        c.start = 0;
    }
    std::size_t got = receive_into(c, c.buffer.data() + c.end, c.buffer.size() - c.end);
    c.end += got;
    return got > 0;
}

} // namespace

void start_deadline(connection& c, int deadline_ms)
{
    c.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
}

request_failure open_connection(connection& c, const std::string& host, std::int32_t port,
                                host_lookup lookup)
{
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port & 0xFFFF));
    switch (resolve(host, c.deadline, address.sin_addr, lookup ? lookup : look_up_ipv4)) {
    case lookup_timed_out:
        return c.failure = failure_timeout;
    case lookup_not_found:
        return c.failure = failure_resolve;
    case lookup_busy:
        return c.failure = failure_lookup_busy;
    case lookup_found:
        break;
    }

    c.failure = connect_stream(c.socket, reinterpret_cast<const sockaddr*>(&address),
                               sizeof address, c.deadline);
    if (c.failure == failure_none)
        c.stream = plain_stream(c.socket);
    return c.failure;
}

bool is_open(const connection& c)
{
    return c.socket.sock != INVALID_SOCKET;
}

bool send_all(connection& c, const std::string& bytes)
{
    if (is_open(c) && c.stream.send(c.stream.state, bytes.data(), bytes.size(), c.deadline, c.failure))
        return true;
    if (c.failure == failure_none)
        c.failure = failure_closed_before_head;
    close_connection(c);
    return false;
}

std::size_t receive_into(connection& c, char* into, std::size_t room)
{
    std::size_t got = 0;
    if (is_open(c))
        got = c.stream.receive(c.stream.state, into, std::min(room, piece(c)), c.deadline, c.failure);
    if (got == 0)
        close_connection(c);
    return got;
}

line_outcome read_line(connection& c, std::size_t limit, std::string& line)
{
    line.clear();
    for (;;) {
        // Look no further than the limit allows: a line end beyond it is not
        // taken, as a reader held to the limit would not reach it.
        std::size_t room = limit - line.size();
        std::size_t look = std::min(c.end - c.start, room);
        if (look > 0) {
            const char* from = c.buffer.data() + c.start;
            const char* lf = static_cast<const char*>(std::memchr(from, '\n', look));
            const char* nul = static_cast<const char*>(
                std::memchr(from, '\0', lf ? static_cast<std::size_t>(lf - from) : look));
            const char* stop = nul ? nul : lf;
            if (stop) {
                line.append(from, static_cast<std::size_t>(stop - from));
                c.start += static_cast<std::size_t>(stop - from) + 1;
                return line_whole;
            }
            line.append(from, look);
            c.start += look;
        }
        if (line.size() >= limit)
            return line_cut;
        if (!receive(c))
            return line_broken;
    }
}

namespace {

// Appends what is buffered, as far as the bound allows.
void take_buffered(connection& c, std::string& body, std::size_t limit)
{
    std::size_t take = std::min(c.end - c.start, body.size() < limit ? limit - body.size() : 0);
    // Far beyond any page, room for the whole bound at once: pages not yet
    // written cost nothing, and doubling would hold the old copy and the
    // new one side by side.
    if (body.size() + take > body.capacity() && body.size() + take > (4u << 20))
        body.reserve(limit);
    body.append(c.buffer.data() + c.start, take);
    c.start += take;
}

} // namespace

void take_rest(connection& c, std::string& body, std::size_t limit)
{
    take_buffered(c, body, limit);
    // The bound ends the read even when the server sends on.
    while (is_open(c) && body.size() < limit) {
        std::size_t size = body.size();
        std::size_t room = std::min({piece(c), limit - size, body.capacity() - size});
        if (room > 0) {
            // Straight into the body's free room, with no copy between; the
            // room made is what one receive can fill.
            body.resize(size + room);
            body.resize(size + receive_into(c, &body[size], room));
        } else if (receive(c)) {
            // A full body grows only by what arrives: the end of a page of
            // announced length is met without growing it.
            take_buffered(c, body, limit);
        }
    }
    close_connection(c);
}

void close_connection(connection& c)
{
    tls_close(c.tls, c.deadline);
    close_stream(c.socket);
    c.stream = byte_stream{nullptr, nullptr, nullptr};
}
