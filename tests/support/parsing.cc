#include "tests/support/parsing.h"

#include <algorithm>

parsed_response response_of(const http_client& client)
{
    parsed_response r;
    r.status = client.status;
    r.reason = client.reason;
    r.headers = client.headers;
    r.header_values = client.header_values;
    r.body = client.body;
    r.failure = client.failure;
    return r;
}

parsed_response parse_in_pieces(const std::string& bytes, response_dialect dialect,
                                const request_limits& limits, std::size_t piece,
                                request_failure stream_failure)
{
    http_client client;
    client.limits = limits;
    response_parser parser;
    start_response(parser, dialect, client);
    std::size_t head_end = std::string::npos;
    bool ended_by_stream = false;
    // A copy the parser may change: chunks are decoded in place.
    std::string input = bytes;
    std::size_t at = 0;
    parse_status status = parse_more;
    for (;;) {
        std::size_t size = std::min(std::max<std::size_t>(piece, 1), input.size() - at);
        // The head's end is followed by the rest at once, even by nothing:
        // a body may be done before any byte of it.
        if (size == 0 && status == parse_more) {
            end_response(parser, client, stream_failure);
            ended_by_stream = true;
            break;
        }
        std::size_t used = 0;
        status = parse_response(parser, client, &input[0] + at, size, used);
        at += used;
        if (status == parse_head_done)
            head_end = at;
        else if (status != parse_more)
            break;
    }
    parsed_response r = response_of(client);
    r.head_end = head_end;
    r.taken = at;
    r.ended_by_stream = ended_by_stream;
    return r;
}
