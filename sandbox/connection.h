// One accepted connection, plain or under TLS: its reads and writes, each
// bounded by a deadline and by the server stopping.
#pragma once

#include <cstddef>
#include <string>

#include "sandbox/waiting.h"

struct ssl_st;

struct connection {
    int fd = -1;
    int stop_fd = -1; // readable once the server is stopping
    ssl_st* tls = nullptr; // set by a finished handshake
};

// The bytes that arrive next, at most size of them. Their count, or 0 at the
// end of the stream, on an error, at the deadline or when the server stops.
std::size_t receive_some(connection& c, char* buffer, std::size_t size,
                         clock_type::time_point deadline);

// Writes all of data; false when not everything went out by the deadline.
bool send_all(connection& c, const std::string& data, clock_type::time_point deadline);
