#include "http/connection.h"

#include <algorithm>
#include <cstring>

#include "http/deadline.h"
#include "http/resolve.h"
#include "http/socket_layer.h"
#include "http/tls.h"

namespace {

// Large enough that a page of a megabyte takes a few receive calls, which
// cost far more than copying (about 100 us each under Wine).
const std::size_t piece_size = 65536;

// Receives at most room bytes (room > 0) into into. 0 when the stream
// ended, failed or ran out of time; the connection is closed then.
std::size_t receive_into(connection& c, char* into, std::size_t room)
{
    if (c.sock != -1 && c.tls) {
        // The TLS layer waits for its records under the deadline itself.
        std::size_t got = 0;
        tls_status status = tls_receive(*c.tls, into, std::min(room, piece_size), c.deadline, got);
        c.timed_out = status == tls_timed_out;
        if (status == tls_done && got > 0)
            return got;
    }
    while (c.sock != -1 && !c.tls) {
        int ready = wait_until(static_cast<SOCKET>(c.sock), false, c.deadline);
        if (ready == 0)
            c.timed_out = true;
        if (ready < 1)
            break;
        int got = recv(static_cast<SOCKET>(c.sock), into,
                       static_cast<int>(std::min<std::size_t>(room, piece_size)), 0);
        // A signal ends no connection: the bytes are asked for again.
        if (got < 0 && interrupted())
            continue;
        if (got < 1)
            break;
        return static_cast<std::size_t>(got);
    }
    close_connection(c);
    return 0;
}

// Receives the next piece after what is buffered. False when the stream
// ended, failed or ran out of time; the connection is closed then.
bool receive(connection& c)
{
    if (c.buffer.size() < piece_size)
        c.buffer.resize(piece_size);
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

// Connects a new socket to address:port within timeout_ms; c.sock holds it
// when connected, and is -1 otherwise.
bool connect_to(connection& c, const ip_address& address, std::int32_t port, int timeout_ms)
{
    sockaddr_storage socket_address;
    std::memset(&socket_address, 0, sizeof socket_address);
    int length;
    unsigned short port_bytes = htons(static_cast<unsigned short>(port & 0xFFFF));
    if (address.version == 6) {
        sockaddr_in6& v6 = reinterpret_cast<sockaddr_in6&>(socket_address);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = port_bytes;
        std::memcpy(&v6.sin6_addr, address.bytes.data(), 16);
        length = sizeof v6;
    } else {
        sockaddr_in& v4 = reinterpret_cast<sockaddr_in&>(socket_address);
        v4.sin_family = AF_INET;
        v4.sin_port = port_bytes;
        std::memcpy(&v4.sin_addr, address.bytes.data(), 4);
        length = sizeof v4;
    }
    SOCKET created = socket(socket_address.ss_family, SOCK_STREAM, 0);
    if (created == INVALID_SOCKET)
        return false;
    c.sock = static_cast<int>(created);
    if (connect_bounded(created, reinterpret_cast<const sockaddr*>(&socket_address), length,
                        timeout_ms))
        return true;
    close_connection(c);
    return false;
}

} // namespace

void start_deadline(connection& c, int deadline_ms)
{
    c.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
}

request_failure open_connection(connection& c, const std::string& host, std::int32_t port,
                                resolver& names, host_lookup lookup)
{
    std::vector<ip_address> addresses;
    switch (resolve(names, host, c.deadline, addresses, lookup ? lookup : look_up_host)) {
    case lookup_timed_out:
        c.timed_out = true;
        return failure_timeout;
    case lookup_not_found:
        return failure_resolve;
    case lookup_busy:
        return failure_lookup_busy;
    case lookup_found:
        break;
    }

    // Each address in turn, while the request has time left: a host whose
    // first address is refused (an IPv6 address nobody listens on, say) may
    // answer at the next.
    for (const ip_address& address : addresses) {
        int left = ms_left(c.deadline);
        if (left == 0)
            break;
        if (connect_to(c, address, port, left)) {
            // Room for the first piece: the readers take lines from it at once.
            c.buffer.resize(piece_size);
            return failure_none;
        }
    }
    c.timed_out = ms_left(c.deadline) == 0;
    return c.timed_out ? failure_timeout : failure_refused;
}

bool send_all(connection& c, const std::string& bytes)
{
    if (c.tls) {
        tls_status status = tls_send(*c.tls, bytes.data(), bytes.size(), c.deadline);
        if (status == tls_done)
            return true;
        c.timed_out = status == tls_timed_out;
        close_connection(c);
        return false;
    }
    std::string::size_type sent = 0;
    while (c.sock != -1 && sent < bytes.size()) {
        int left = ms_left(c.deadline);
        if (left == 0) {
            c.timed_out = true;
            break;
        }
        // A blocking send may wait for room in the socket; never past the deadline.
        set_io_timeouts(static_cast<SOCKET>(c.sock), left);
        int n = send(static_cast<SOCKET>(c.sock), bytes.data() + sent,
                     static_cast<int>(bytes.size() - sent), send_flags);
        if (n < 0 && interrupted())
            continue;
        if (n < 1) {
            c.timed_out = ms_left(c.deadline) == 0;
            break;
        }
        sent += static_cast<std::string::size_type>(n);
    }
    if (sent == bytes.size() && c.sock != -1)
        return true;
    close_connection(c);
    return false;
}

line_outcome read_line(connection& c, std::size_t limit, std::string& line)
{
    line.clear();
    for (;;) {
        // Look no further than the limit allows: a line end beyond it is not
        // taken, as a reader held to the limit would not reach it.
        std::size_t room = limit - line.size();
        std::size_t look = std::min(c.end - c.start, room);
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
    while (c.sock != -1 && body.size() < limit) {
        std::size_t size = body.size();
        std::size_t room = std::min({piece_size, limit - size, body.capacity() - size});
        if (room > 0) {
            // Straight into the body's free room, with no copy between.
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
    tls_close(c.tls);
    if (c.sock == -1)
        return;
    closesocket(static_cast<SOCKET>(c.sock));
    c.sock = -1;
}
