// The plain byte stream: a connected socket, every send and receive held to
// the request's deadline. The one place that waits on sockets (one
// connection's, or the attempts racing to make it), so a TLS layer above it
// never sees the socket itself.
#pragma once

#include <vector>

#include "http/byte_stream.h"
#include "http/socket_layer.h"

struct socket_stream {
    SOCKET sock = INVALID_SOCKET;
};

// A socket address of either family, with its length.
struct socket_address {
    sockaddr_storage bytes;
    int length;
};

// Connects a new socket to the first of addresses that answers, racing
// them in their order (connect_race.h) before the deadline. failure_none
// when connected; otherwise failure_timeout or failure_refused, and no
// socket.
request_failure connect_first(socket_stream& s, const std::vector<socket_address>& addresses,
                              request_deadline deadline);

// connect_first with the one address.
request_failure connect_stream(socket_stream& s, const sockaddr* address, int length,
                               request_deadline deadline);

// The connected socket as a byte stream; s must outlive it.
byte_stream plain_stream(socket_stream& s);

// Sends small writes at once: the request that follows a resumed TLS
// handshake must not wait behind its last message for the server's delayed
// acknowledgement.
void send_without_delay(socket_stream& s);

void close_stream(socket_stream& s);
