#include "http/connection.h"

#include <algorithm>
#include <cstring>

#include "http/connect_race.h"
#include "http/deadline.h"
#include "http/resolve.h"
#include "http/tls.h"

namespace {

// Large enough that a page of a megabyte takes a few receive calls, which
// cost far more than copying (about 100 us each under Wine).
const std::size_t piece_size = 65536;
// TLS hands out one record at a time, 16 KiB at most.
const std::size_t tls_piece_size = 16384;

std::size_t piece(const connection& c)
{
    return c.tls ? tls_piece_size : piece_size;
}

// The socket address of address:port; gives its length.
int socket_address_of(const ip_address& address, std::int32_t port, sockaddr_storage& socket_address)
{
    std::memset(&socket_address, 0, sizeof socket_address);
    unsigned short port_bytes = htons(static_cast<unsigned short>(port & 0xFFFF));
    if (address.version == 6) {
        sockaddr_in6& v6 = reinterpret_cast<sockaddr_in6&>(socket_address);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = port_bytes;
        std::memcpy(&v6.sin6_addr, address.bytes.data(), 16);
        return sizeof v6;
    }
    sockaddr_in& v4 = reinterpret_cast<sockaddr_in&>(socket_address);
    v4.sin_family = AF_INET;
    v4.sin_port = port_bytes;
    std::memcpy(&v4.sin_addr, address.bytes.data(), 4);
    return sizeof v4;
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
        return c.failure = failure_timeout;
    case lookup_not_found:
        return c.failure = failure_resolve;
    case lookup_busy:
        return c.failure = failure_lookup_busy;
    case lookup_found:
        break;
    }

    // A host whose first address drops packets (or is refused: an IPv6
    // address nobody listens on, say) may answer at the next.
    std::vector<ip_address> ordered = interleave_families(addresses);
    std::vector<socket_address> targets(ordered.size());
    for (std::size_t i = 0; i < ordered.size(); ++i)
        targets[i].length = socket_address_of(ordered[i], port, targets[i].bytes);
    c.failure = connect_first(c.socket, targets, c.deadline);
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

void close_connection(connection& c)
{
    tls_close(c.tls, c.deadline);
    close_stream(c.socket);
    c.stream = byte_stream{nullptr, nullptr, nullptr};
}
