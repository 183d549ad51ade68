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
        c.timed_out = true;
        return failure_timeout;
    case lookup_not_found:
        return failure_resolve;
    case lookup_busy:
        return failure_lookup_busy;
    case lookup_found:
        break;
    }

    SOCKET created = socket(AF_INET, SOCK_STREAM, 0);
    if (created == INVALID_SOCKET)
        return failure_refused;
    c.sock = static_cast<int>(created);
    int left = ms_left(c.deadline);
    if (left == 0 || !connect_bounded(created, reinterpret_cast<const sockaddr*>(&address),
                                      sizeof address, left)) {
        close_connection(c);
        c.timed_out = ms_left(c.deadline) == 0;
        return c.timed_out ? failure_timeout : failure_refused;
    }
    return failure_none;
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
