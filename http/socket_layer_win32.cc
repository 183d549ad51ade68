#include "http/socket_layer.h"

namespace {

// Starts Windows Sockets before main runs and cleans it up at exit: every
// socket call of the program depends on it.
struct winsock_startup {
    winsock_startup()
    {
        WSADATA data;
        WSAStartup(0x0101, &data);
    }
    ~winsock_startup() { WSACleanup(); }
} startup;

} // namespace

bool connect_bounded(SOCKET s, const sockaddr* address, int length, int timeout_ms)
{
    u_long nonblocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonblocking) != 0)
        return false;
    bool connected = connect(s, address, length) == 0;
    if (!connected && WSAGetLastError() == WSAEWOULDBLOCK) {
        int error = 0;
        int size = sizeof error;
        char* error_bytes = reinterpret_cast<char*>(&error);
        connected = wait_ready(s, true, timeout_ms) == 1 &&
                    getsockopt(s, SOL_SOCKET, SO_ERROR, error_bytes, &size) == 0 && error == 0;
    }
    return connected;
}

int wait_ready(SOCKET s, bool for_sending, int timeout_ms)
{
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    timeval limit;
    limit.tv_sec = timeout_ms / 1000;
    limit.tv_usec = (timeout_ms % 1000) * 1000;
    // Windows reports a refused connection through the exception set, not
    // as a writable socket with an error, so both sets are watched; the
    // call that follows then fails and says why. The first argument of
    // select is ignored there.
    int n = select(0, for_sending ? nullptr : &ready, for_sending ? &ready : nullptr, &failed,
                   &limit);
    return n > 0 ? 1 : n;
}
