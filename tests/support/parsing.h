// The response parser over a buffer, as the tests feed it: in pieces of a
// given size, then the end of the stream.
#pragma once

#include <cstddef>
#include <string>

#include "http/http_client.h"
#include "http/response_parser.h"

struct parsed_response {
    std::int32_t status = 0;
    std::string reason;
    header_map headers;
    header_value_map header_values;
    std::string body;
    request_failure failure = failure_none;
    // Where the parser said the head ended; npos when it did not.
    std::size_t head_end = std::string::npos;
    // How many bytes it took in all; the end of the stream was given to it
    // only when it asked for more after the last byte.
    std::size_t taken = 0;
    bool ended_by_stream = false;
};

// What the client holds of its last response.
parsed_response response_of(const http_client& client);

// Feeds bytes in pieces of piece bytes (whole: bytes.size()), then, if the
// parser still wants more, the end of the stream with stream_failure.
parsed_response parse_in_pieces(const std::string& bytes, response_dialect dialect,
                                const request_limits& limits, std::size_t piece,
                                request_failure stream_failure = failure_none);
