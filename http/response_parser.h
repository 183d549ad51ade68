// An HTTP/1.1 response read from the bytes as they come, into the client
// record: the connection only moves bytes here. Each call takes what it can
// of a buffer and says whether more is needed, the head or the body came to
// its end, or the response failed.
#pragma once

#include <cstddef>
#include <string>

#include "http/chunked.h"
#include "http/http_client.h"

enum response_dialect {
    // http://: as plain peers have always been read. The body runs to the
    // close (or the bound) with its bytes as they came, chunk sizes
    // included; header names keep their case; the lines of a head that
    // broke off are kept.
    dialect_plain,
    // https://: HTTP/1.1 as RFC 9112 frames it. Content-Length or the last
    // chunk ends the body, chunks are decoded, a body cut before that end is
    // a failure; header names are taken without case (stored as
    // "Set-Cookie", "Content-Length" whatever the server wrote); a head that
    // did not come to its end gives nothing, status included.
    dialect_standard,
};

enum parse_status {
    parse_more,      // every byte taken; the response goes on
    parse_head_done, // the head ended after `used` bytes; the rest is body, to be fed again
    parse_body_done, // the body ended, by its framing or its bound; nothing more is taken
    parse_failed,    // client.failure says why; nothing more is taken
};

struct response_parser {
    response_dialect dialect = dialect_plain;
    enum { in_head, in_body, done } stage = in_head;
    // What the head may still store (its bound, counted as stored: a
    // line's bytes and 64 more, see response_parser.cc), and the line not
    // yet ended.
    std::size_t head_room = 0;
    std::string line;
    bool status_line = true;
    // The standard dialect's head, held until its blank line.
    std::int32_t status = 0;
    std::string reason;
    header_value_map head;
    // How the body ends.
    enum { to_close, by_length, chunked } framing = to_close;
    unsigned long long left = 0;
    chunked_decoder chunks;
    // For the plain dialect: the Content-Length announced, to tell a server
    // that kept the connection open after its page from one that stalled.
    bool announced = false;
    unsigned long long announced_length = 0;
    std::size_t body_start = 0;
};

// Readies the parser for one response into client, whose status and
// headers the exchange has emptied; body and header_values are appended to.
void start_response(response_parser& p, response_dialect dialect, const http_client& client);

// Takes what it can of bytes[0, size) and says how many in used. The bytes
// may be changed: chunks are decoded in place.
parse_status parse_response(response_parser& p, http_client& client, char* bytes,
                            std::size_t size, std::size_t& used);

// The stream ended, cleanly (failure_none) or with stream_failure (the
// deadline): client.failure says what the response lacked.
void end_response(response_parser& p, http_client& client, request_failure stream_failure);
