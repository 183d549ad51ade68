// The socket calls the client is written against. On Windows they are the
// real Windows Sockets; elsewhere this header supplies the same names on
// POSIX sockets, so the client code carries no platform conditionals.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

// Windows raises no signal on a broken connection.
const int send_flags = 0;

// True when the last failed socket call was cut short by a signal.
inline bool interrupted() { return WSAGetLastError() == WSAEINTR; }

// True when the last failed call on a non-blocking socket would have had to wait.
inline bool would_block() { return WSAGetLastError() == WSAEWOULDBLOCK; }
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

typedef int SOCKET;
const SOCKET INVALID_SOCKET = -1;
const int SOCKET_ERROR = -1;

inline int closesocket(SOCKET s) { return close(s); }

// A send on a connection the peer has reset must fail, not kill the process.
const int send_flags = MSG_NOSIGNAL;

// True when the last failed socket call was cut short by a signal. Under a
// time limit that happens even without a handler, after the process was
// stopped and continued (Ctrl-Z, then fg or bg).
inline bool interrupted() { return errno == EINTR; }

// True when the last failed call on a non-blocking socket would have had to wait.
inline bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK; }
#endif

#include <cstdint>
#include <string>

// How a connect ended when it was started: at once (connected, or failed,
// leaving no socket), or not yet, to be waited for with wait_for_connects.
enum connect_start { connect_failed, connect_under_way, connect_made };

// Opens a socket of the address's family and starts connecting it to
// address. The socket is non-blocking from then on: every later wait on it
// is one the caller bounds (wait_ready, wait_for_connects), never one
// inside a connect, send or receive.
connect_start start_connect(const sockaddr* address, int length, SOCKET& s);

// Waits up to timeout_ms for any of count sockets, each with its connect
// under way, to end its connect. ended[i] tells what became of sockets[i]:
// 1 connected, -1 failed, 0 still under way. The number that ended; 0 when
// the time ran out; -1 on a failure (interrupted() tells a signal).
int wait_for_connects(const SOCKET* sockets, int count, int timeout_ms, int* ended);

// Waits up to timeout_ms for s to have bytes (or its end) to receive, or
// room to send. 1 when ready, 0 when the time ran out, -1 on a failure
// (interrupted() tells a signal).
int wait_ready(SOCKET s, bool for_sending, int timeout_ms);
