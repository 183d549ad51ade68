// A stream of bytes under one request's deadline: what HTTP sends and
// receives on, whether a plain socket (stream_socket.h) or TLS over one
// (tls.h). Two calls and a state, so that a layer is tested over a stand-in
// as easily as over a socket.
#pragma once

#include <chrono>
#include <cstddef>

#include "http/failure.h"

typedef std::chrono::steady_clock::time_point request_deadline;

struct byte_stream {
    // Sends every byte before the deadline; false on a failure, which is
    // set in failure (failure_timeout once the deadline has passed).
    bool (*send)(void* state, const char* bytes, std::size_t size, request_deadline deadline,
                 request_failure& failure);
    // Receives at least one byte and at most room (room > 0). 0 at the end
    // of the stream, failure left as it is, or on a failure, which is set.
    std::size_t (*receive)(void* state, char* into, std::size_t room, request_deadline deadline,
                           request_failure& failure);
    void* state;
};
