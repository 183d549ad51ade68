// One HTTP request as a handler sees it, and how it is read off a socket.
#pragma once

#include <string>
#include <vector>

#include "sandbox/connection.h"

struct header_field {
    std::string name;
    std::string value;
};

struct http_request {
    std::string method;
    std::string target; // as sent: path and query
    std::string path; // before the "?"
    std::string query; // after the "?", still encoded
    std::vector<header_field> headers;
    std::string body;
};

// Header names compare without regard to letter case, as servers do. The
// first header of that name; nullptr when there is none.
const std::string* find_header(const http_request& request, const std::string& name);

enum read_outcome {
    read_complete, // request holds a whole request
    read_malformed, // the bytes are not a request this server takes; answer 400
    read_gone // closed, timed out or stopped before a whole request came
};

// Reads one request from the connection. Gives up when timeout_seconds
// have passed since the start or when the server stops, so a client that
// stalls cannot hold the listener. Lines may end in LF or CRLF.
read_outcome read_request(connection& c, int timeout_seconds, http_request& request);
