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

timeval time_limit(int timeout_ms)
{
    timeval limit;
    limit.tv_sec = timeout_ms / 1000;
    limit.tv_usec = (timeout_ms % 1000) * 1000;
    return limit;
}

} // namespace

connect_start start_connect(const sockaddr* address, int length, SOCKET& s)
{
    s = socket(address->sa_family, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET)
        return connect_failed;
    u_long nonblocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonblocking) == 0) {
        if (connect(s, address, length) == 0)
            return connect_made;
        if (WSAGetLastError() == WSAEWOULDBLOCK)
            return connect_under_way;
    }
    closesocket(s);
    s = INVALID_SOCKET;
    return connect_failed;
}

int wait_for_connects(const SOCKET* sockets, int count, int timeout_ms, int* ended)
{
    // select, not WSAPoll: WSAPoll misses a refused connect on Windows
    // before 10 2004. An fd_set holds FD_SETSIZE (64) sockets; the race
    // keeps no more under way at once.
    if (count > FD_SETSIZE) {
        WSASetLastError(WSAEINVAL);
        return -1;
    }
    fd_set connected, failed;
    FD_ZERO(&connected);
    FD_ZERO(&failed);
    for (int i = 0; i < count; ++i) {
        FD_SET(sockets[i], &connected);
        FD_SET(sockets[i], &failed);
    }
    timeval limit = time_limit(timeout_ms);
    // A refused connect shows in the exception set, not as a writable
    // socket with an error. The first argument of select is ignored there.
    int n = select(0, nullptr, &connected, &failed, &limit);
    if (n <= 0)
        return n;
    int ready = 0;
    for (int i = 0; i < count; ++i) {
        ended[i] = 0;
        if (FD_ISSET(sockets[i], &failed)) {
            ended[i] = -1;
        } else if (FD_ISSET(sockets[i], &connected)) {
            int error = 0;
            int size = sizeof error;
            bool connected = getsockopt(sockets[i], SOL_SOCKET, SO_ERROR,
                                        reinterpret_cast<char*>(&error), &size) == 0 &&
                             error == 0;
            ended[i] = connected ? 1 : -1;
        }
        ready += ended[i] != 0;
    }
    return ready;
}

int wait_ready(SOCKET s, bool for_sending, int timeout_ms)
{
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    timeval limit = time_limit(timeout_ms);
    // Windows reports a refused connection through the exception set, not
    // as a writable socket with an error, so both sets are watched; the
    // call that follows then fails and says why. The first argument of
    // select is ignored there.
    int n = select(0, for_sending ? nullptr : &ready, for_sending ? &ready : nullptr, &failed,
                   &limit);
    return n > 0 ? 1 : n;
}
