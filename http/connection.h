// The connection of one request: its socket, the deadline the whole request
// keeps (lookup, connect, send, head and body together), and what has been
// received but not yet taken. The response is received in large pieces;
// head lines are taken from them and the rest goes to the body as it is.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
    std::vector<char> buffer;
    std::size_t start = 0, end = 0;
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

enum line_outcome {
    line_whole,   // ended by its LF or NUL, which is not kept
    line_cut,     // limit bytes without a line end; the connection stays open
    line_broken,  // the connection ended first; c.sock is -1
};

// Takes the bytes up to the next LF or NUL into line (emptied first).
line_outcome read_line(connection& c, std::size_t limit, std::string& line);

// Appends everything after what was taken, up to the end of the stream or
// until body holds limit bytes, and closes the connection.
void take_rest(connection& c, std::string& body, std::size_t limit);

// Closes the socket if the connection holds one.
void close_connection(connection& c);
