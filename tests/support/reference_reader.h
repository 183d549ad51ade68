// A plain reader of an HTTP response that the client's reading is checked
// against: it receives everything the server sends first, and only then
// takes the bytes apart, line by line, by the client's rules for the head
// and its bounds. Slow and simple on purpose.
#pragma once

#include <cstdint>
#include <string>

#include "http/http_client.h"

struct reference_response {
    std::int32_t status = 0;
    header_map headers;
    header_value_map header_values;
    std::string body;
    request_failure failure = failure_none;
};

// Asks for "/" on 127.0.0.1:port and reads the response under limits.
reference_response reference_fetch(int port, const request_limits& limits);

// The response in bytes, which ended with a close or reset, or at the
// deadline (timed_out).
reference_response reference_read(const std::string& bytes, bool timed_out,
                                  const request_limits& limits);
