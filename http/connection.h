// The connection of one request: its socket and the deadline the whole
// request keeps (lookup, connect, send, head and body together). It moves
// bytes; the response parser makes sense of them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "http/http_client.h"

struct tls_stream;

struct connection {
    int sock = -1;
    // An https:// request: TLS over the socket, once start_tls succeeded.
    bool secure = false;
    tls_stream* tls = nullptr;
    std::chrono::steady_clock::time_point deadline;
    // True once the deadline ended the connection.
    bool timed_out = false;
};

// Gives the request deadline_ms from now.
void start_deadline(connection& c, int deadline_ms);

// Resolves host through names with lookup (none: the system's lookup) and
// connects a new socket to its addresses in turn before the deadline.
// failure_none when connected; otherwise c.sock is -1.
request_failure open_connection(connection& c, const std::string& host, std::int32_t port,
                                resolver& names, host_lookup lookup);

// Runs the TLS handshake for host:port on the connected socket, under the
// deadline; the client's TLS context is made at its first use. Anything
// but failure_none closes the connection.
request_failure start_tls(connection& c, http_client& client, const std::string& host,
                          std::int32_t port);

// Sends every byte, in as few calls as the socket takes. On a failure the
// connection is closed and false returned.
bool send_all(connection& c, const std::string& bytes);

// Receives at most room bytes (room > 0) into into, waiting no later than
// the deadline. 0 when the stream ended, failed or ran out of time
// (timed_out); the connection is closed then.
std::size_t receive_into(connection& c, char* into, std::size_t room);

// Closes the socket if the connection holds one.
void close_connection(connection& c);
