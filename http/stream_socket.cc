#include "http/stream_socket.h"

#include <algorithm>
#include <climits>

#include "http/deadline.h"

namespace {

// The most one call hands the socket layer, whose lengths are int.
int part(std::size_t size)
{
    return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

bool send_on_socket(void* state, const char* bytes, std::size_t size, request_deadline deadline,
                    request_failure& failure)
{
    SOCKET s = static_cast<socket_stream*>(state)->sock;
    std::size_t sent = 0;
    while (sent < size) {
        // Checked before every call, whatever the socket would take: no
        // byte of a request goes out after its deadline.
        if (ms_left(deadline) == 0) {
            failure = failure_timeout;
            return false;
        }
        int n = send(s, bytes + sent, part(size - sent), send_flags);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && interrupted())
            continue;
        int ready = n < 0 && would_block() ? wait_until(s, true, deadline) : -1;
        if (ready == 0)
            failure = failure_timeout;
        if (ready < 1) {
            if (failure == failure_none)
                failure = failure_closed_before_head;
            return false;
        }
    }
    return true;
}

std::size_t receive_on_socket(void* state, char* into, std::size_t room, request_deadline deadline,
                              request_failure& failure)
{
    SOCKET s = static_cast<socket_stream*>(state)->sock;
    for (;;) {
        // A server that keeps bytes coming still cannot hold the request.
        if (ms_left(deadline) == 0) {
            failure = failure_timeout;
            return 0;
        }
        int got = recv(s, into, part(room), 0);
        if (got > 0)
            return static_cast<std::size_t>(got);
        if (got < 0 && interrupted())
            continue;
        // A reset ends the stream as a close does: what came is kept.
        if (got == 0 || !would_block())
            return 0;
        int ready = wait_until(s, false, deadline);
        if (ready == 0)
            failure = failure_timeout;
        if (ready < 1)
            return 0;
    }
}

} // namespace

request_failure connect_stream(socket_stream& s, const sockaddr* address, int length,
                               request_deadline deadline)
{
    s.sock = socket(address->sa_family, SOCK_STREAM, 0);
    if (s.sock == INVALID_SOCKET)
        return failure_refused;
    int left = ms_left(deadline);
    if (left > 0 && connect_bounded(s.sock, address, length, left))
        return failure_none;
    close_stream(s);
    return ms_left(deadline) == 0 ? failure_timeout : failure_refused;
}

byte_stream plain_stream(socket_stream& s)
{
    return byte_stream{send_on_socket, receive_on_socket, &s};
}

void send_without_delay(socket_stream& s)
{
    // Without it the request only waits longer: nothing to report.
    int on = 1;
    (void)setsockopt(s.sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

void close_stream(socket_stream& s)
{
    if (s.sock == INVALID_SOCKET)
        return;
    closesocket(s.sock);
    s.sock = INVALID_SOCKET;
}

bool dotted_ipv4(const std::string& host, in_addr& address)
{
    return inet_pton(AF_INET, host.c_str(), &address) == 1;
}
