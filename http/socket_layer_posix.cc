#include "http/socket_layer.h"

#include <cerrno>
#include <poll.h>
#include <vector>

connect_start start_connect(const sockaddr* address, int length, SOCKET& s)
{
    // Non-blocking from its creation: no further call to make it so.
    s = socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (s == INVALID_SOCKET)
        return connect_failed;
    if (connect(s, address, static_cast<socklen_t>(length)) == 0)
        return connect_made;
    // A connect cut short by a signal goes on by itself, as one in progress.
    if (errno == EINPROGRESS || errno == EINTR)
        return connect_under_way;
    close(s);
    s = INVALID_SOCKET;
    return connect_failed;
}

int wait_for_connects(const SOCKET* sockets, int count, int timeout_ms, int* ended)
{
    std::vector<pollfd> polled(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        polled[static_cast<std::size_t>(i)] = {sockets[i], POLLOUT, 0};
    int ready = poll(polled.data(), static_cast<nfds_t>(count), timeout_ms);
    if (ready <= 0)
        return ready;
    for (int i = 0; i < count; ++i) {
        ended[i] = 0;
        if (polled[static_cast<std::size_t>(i)].revents == 0)
            continue;
        // Writable, or an error or hang-up: the connect has ended, and how
        // is in the socket's pending error.
        int error = 0;
        socklen_t size = sizeof error;
        bool connected =
            getsockopt(sockets[i], SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        ended[i] = connected ? 1 : -1;
    }
    return ready;
}

int wait_ready(SOCKET s, bool for_sending, int timeout_ms)
{
    pollfd p = {s, static_cast<short>(for_sending ? POLLOUT : POLLIN), 0};
    return poll(&p, 1, timeout_ms);
}
