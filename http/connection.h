// The connection of one request: its byte stream (the socket, or TLS over
// it), the deadline the whole request keeps (lookup, connect, send, head and
// body together) and why it ended early if it did. It moves bytes; the
// response parser makes sense of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "http/byte_stream.h"
#include "http/failure.h"
#include "http/lookup.h"
#include "http/stream_socket.h"

struct http_client;
struct tls_stream;

struct connection {
    socket_stream socket;
    // An https:// request: TLS over the socket, once start_tls succeeded.
    bool secure = false;
    tls_stream* tls = nullptr;
    // What the request goes out on and the response comes from: the socket,
    // or the TLS stream over it.
    byte_stream stream = {nullptr, nullptr, nullptr};
    request_deadline deadline;
    // Why the connection failed: failure_none while it is open, and after
    // the stream came to its end.
    request_failure failure = failure_none;
};

// Gives the request deadline_ms from now.
void start_deadline(connection& c, int deadline_ms);

// Resolves host through names with lookup (none: the system's lookup) and
// connects a new socket to the first of its addresses that answers, racing
// them (connect_race.h), before the deadline.
// failure_none when connected; otherwise the connection stays closed.
request_failure open_connection(connection& c, const std::string& host, std::int32_t port,
                                resolver& names, host_lookup lookup);

// Runs the TLS handshake for host:port over the connected socket, under the
// deadline; the client's TLS context is made at its first use. Anything
// but failure_none closes the connection. In secure_connection.cc, above
// the rest: an issuer missing from the chain is fetched over HTTP.
request_failure start_tls(connection& c, http_client& client, const std::string& host,
                          std::int32_t port);

// True until the connection was closed: by its end, a failure or the caller.
bool is_open(const connection& c);

// Sends every byte. On a failure the connection is closed, c.failure says
// why, and false is returned.
bool send_all(connection& c, const std::string& bytes);

// Receives the next bytes of the stream, at least one and at most room
// (room > 0), into `into`. 0 when the stream ended or failed; the
// connection is closed then and c.failure tells which.
std::size_t receive_into(connection& c, char* into, std::size_t room);

// Ends TLS (with its close notice while the stream is whole and the peer
// has not ended it) and closes the socket, if the connection holds one.
void close_connection(connection& c);
