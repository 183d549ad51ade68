#include <memory>
#include <string>

#include "http/exchange.h"

#include "http/url.h"

namespace {

// Large enough that a page of a megabyte takes a few receive calls, which
// cost far more than copying (about 100 us each under Wine). Allocated
// without being written: a receive writes only what it brings.
const std::size_t piece_size = 65536;

// Sends one request on a new connection.
bool exchange(const std::string& host, const std::string& path, http_client& client,
              connection& c, std::int32_t port, const std::string& request_body,
              response_dialect dialect)
{
    client.status = 0;
    client.reason.clear();
    client.headers.clear();

    if (client.request_headers.find("Host") == client.request_headers.end())
        client.request_headers["Host"] = host_header(host, port);

    bool post = client.mode == mode_post || (client.mode == mode_auto && !request_body.empty());
    if (post)
        client.request_headers["Content-Length"] = std::to_string(request_body.size());
    client.request_headers["Connection"] = "close";

    // The whole request in one buffer, for one send call. Plain peers get
    // the bare LF they have always had; HTTPS servers the standard CR LF.
    const char* line_end = dialect == dialect_standard ? "\r\n" : "\n";
    std::string request = post ? "POST " : "GET ";
    request += path;
    if (client.mode == mode_query && !request_body.empty())
        request += "?" + request_body;
    request += " HTTP/1.1";
    request += line_end;
    for (header_map::const_iterator h = client.request_headers.begin();
         h != client.request_headers.end(); ++h) {
        request += h->first;
        request += ": ";
        request += h->second;
        request += line_end;
    }
    request += line_end;
    if (client.mode != mode_query)
        request += request_body;

    start_deadline(c, client.limits.deadline_ms);
    client.failure = open_connection(c, host, port, client.names, client.lookup);
    if (client.failure == failure_none && c.secure)
        client.failure = start_tls(c, client, host, port);
    if (client.failure != failure_none)
        return false;
    if (!send_all(c, request)) {
        client.failure = c.failure != failure_none ? c.failure : failure_closed_before_head;
        return false;
    }
    return true;
}

} // namespace

bool send_request(http_client& client, const std::string& url, const std::string& request_body,
                  connection& c, response_dialect& dialect)
{
    url_parts parts = split_url(url);
    c.secure = parts.scheme == "https";
    dialect = c.secure ? dialect_standard : dialect_plain;
    return exchange(parts.host, request_target(parts), client, c, parts.port, request_body,
                    dialect);
}

void receive_response(connection& c, response_dialect dialect, http_client& client)
{
    response_parser parser;
    start_response(parser, dialect, client);
    std::unique_ptr<char[]> piece(new char[piece_size]);
    for (parse_status status = parse_more; status == parse_more;) {
        std::size_t got = receive_into(c, piece.get(), piece_size);
        if (got == 0) {
            end_response(parser, client, c.failure);
            break;
        }
        // The head's end leaves the rest of the piece for the body.
        std::size_t at = 0, used = 0;
        do {
            status = parse_response(parser, client, piece.get() + at, got - at, used);
            at += used;
        } while (status == parse_head_done);
    }
    close_connection(c);
}
