#include "http/socket_layer.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>

bool connect_bounded(SOCKET s, const sockaddr* address, int length, int timeout_ms)
{
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0)
        return false;
    bool connected = connect(s, address, static_cast<socklen_t>(length)) == 0;
    if (!connected && errno == EINPROGRESS) {
        int ready;
        do
            ready = wait_ready(s, true, timeout_ms);
        while (ready < 0 && errno == EINTR);
        int error = 0;
        socklen_t size = sizeof error;
        connected = ready == 1 && getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                    error == 0;
    }
    return connected;
}

int wait_ready(SOCKET s, bool for_sending, int timeout_ms)
{
    pollfd p = {s, static_cast<short>(for_sending ? POLLOUT : POLLIN), 0};
    return poll(&p, 1, timeout_ms);
}
