// The answer a handler builds, and how it goes onto the wire.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sandbox/request.h"

struct http_response {
    int status = 200;
    std::string reason = "OK";
    // Sent in this order, before Content-Length and Connection; a name may
    // repeat (two Set-Cookie lines).
    std::vector<header_field> headers;
    std::string body;
    // A few words for the --verbose log; never a password or cookie value.
    std::string note;
};

// A 200 (or other status) HTML page with the given title and inner markup.
http_response html_response(int status, const std::string& reason, const std::string& title,
                            const std::string& inner_markup, const std::string& note);

http_response not_found_response();
http_response bad_request_response();

// Status line, headers and body with CRLF line ends and "Connection: close",
// since every connection carries exactly one exchange. The body goes with
// Content-Length, or, when chunk_bytes is more than 0, with
// Transfer-Encoding: chunked in chunks of that many bytes (the last may be
// shorter).
std::string serialize_response(const http_response& response, std::size_t chunk_bytes = 0);
