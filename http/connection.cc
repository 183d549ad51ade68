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

} // namespace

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

namespace {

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
        if (connect_to(c, address, port, left))
            return failure_none;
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

void close_connection(connection& c)
{
    tls_close(c.tls);
    if (c.sock == -1)
        return;
    closesocket(static_cast<SOCKET>(c.sock));
    c.sock = -1;
}
