#include "http/stream_socket.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "http/connect_race.h"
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

// The sockets of a race, by address; the scratch of its waits.
struct connect_attempts {
    const std::vector<socket_address>* addresses;
    std::vector<SOCKET> sockets;
    std::vector<SOCKET> waited;
    std::vector<int> ended;
};

request_deadline clock_now(void*)
{
    return std::chrono::steady_clock::now();
}

attempt_state start_attempt(void* state, std::size_t index)
{
    connect_attempts& a = *static_cast<connect_attempts*>(state);
    const socket_address& address = (*a.addresses)[index];
    switch (start_connect(reinterpret_cast<const sockaddr*>(&address.bytes), address.length,
                          a.sockets[index])) {
    case connect_made:
        return attempt_connected;
    case connect_under_way:
        return attempt_under_way;
    case connect_failed:
        break;
    }
    return attempt_failed;
}

void wait_for_attempts(void* state, const std::vector<std::size_t>& under_way,
                       request_deadline until, std::vector<attempt_state>& ended)
{
    connect_attempts& a = *static_cast<connect_attempts*>(state);
    a.waited.clear();
    for (std::size_t index : under_way)
        a.waited.push_back(a.sockets[index]);
    a.ended.assign(under_way.size(), 0);
    int count = static_cast<int>(under_way.size());
    int ready = wait_for_connects(a.waited.data(), count, ms_left(until), a.ended.data());
    if (ready == 0)
        return;
    if (ready < 0) {
        // One cut short by a signal is made again by the race; one that
        // cannot be made at all fails every attempt it was for.
        if (interrupted())
            return;
        a.ended.assign(under_way.size(), -1);
    }
    for (std::size_t i = 0; i < under_way.size(); ++i)
        if (a.ended[i] != 0)
            ended[i] = a.ended[i] > 0 ? attempt_connected : attempt_failed;
}

void close_attempt(void* state, std::size_t index)
{
    connect_attempts& a = *static_cast<connect_attempts*>(state);
    closesocket(a.sockets[index]);
    a.sockets[index] = INVALID_SOCKET;
}

} // namespace

request_failure connect_first(socket_stream& s, const std::vector<socket_address>& addresses,
                              request_deadline deadline)
{
    connect_attempts attempts = {&addresses, std::vector<SOCKET>(addresses.size(), INVALID_SOCKET),
                                 {}, {}};
    attempt_calls calls = {clock_now, start_attempt, wait_for_attempts, close_attempt, &attempts};
    race_result result = race_attempts(addresses.size(), deadline, calls);
    if (result.failure == failure_none)
        s.sock = attempts.sockets[result.winner];
    return result.failure;
}

request_failure connect_stream(socket_stream& s, const sockaddr* address, int length,
                               request_deadline deadline)
{
    std::vector<socket_address> one(1);
    std::memcpy(&one[0].bytes, address,
                std::min(static_cast<std::size_t>(length), sizeof one[0].bytes));
    one[0].length = length;
    return connect_first(s, one, deadline);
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
