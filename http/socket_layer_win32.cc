#include "http/socket_layer.h"

bool connect_bounded(SOCKET s, const sockaddr* address, int length, int timeout_ms)
{
    u_long nonblocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonblocking) != 0)
        return false;
    bool connected = connect(s, address, length) == 0;
    if (!connected && WSAGetLastError() == WSAEWOULDBLOCK) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval limit;
        limit.tv_sec = timeout_ms / 1000;
        limit.tv_usec = (timeout_ms % 1000) * 1000;
        // Windows reports a refused connection through the exception set.
        connected = select(0, nullptr, &writable, &failed, &limit) > 0 &&
                    FD_ISSET(s, &writable) && !FD_ISSET(s, &failed);
    }
    nonblocking = 0;
    ioctlsocket(s, FIONBIO, &nonblocking);
    return connected;
}

void set_io_timeouts(SOCKET s, int timeout_ms)
{
    // Windows takes the limit as a count of milliseconds.
    DWORD limit = static_cast<DWORD>(timeout_ms);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
}
