#include <memory>
#include <string>

#include "http/exchange.h"

#include "http/proxy_tunnel.h"
#include "http/url.h"

namespace {

// Large enough that a page of a megabyte takes a few receive calls, which
// cost far more than copying (about 100 us each under Wine). Allocated
// without being written: a receive writes only what it brings.
const std::size_t piece_size = 65536;

// Connects to host:port, or to the proxy of the route and through it,
// and starts TLS for an https:// request, under the deadline.
request_failure connect_for(connection& c, http_client& client, const url_parts& target,
                            const proxy_route& route)
{
    request_failure failure = open_route(c, client, target, route);
    if (failure == failure_none && c.secure)
        failure = start_tls(c, client, target.host, target.port);
    return failure;
}

// Sends one request on a new connection.
bool exchange(const url_parts& target, http_client& client, connection& c,
              const std::string& request_body, response_dialect dialect)
{
    client.status = 0;
    client.reason.clear();
    client.headers.clear();

    if (client.request_headers.find("Host") == client.request_headers.end())
        client.request_headers["Host"] = host_header(target.host, target.port);

    bool post = client.mode == mode_post || (client.mode == mode_auto && !request_body.empty());
    if (post)
        client.request_headers["Content-Length"] = std::to_string(request_body.size());
    client.request_headers["Connection"] = "close";

    // A plain request through a proxy names the whole URL, and carries the
    // proxy's credentials, which stay out of the client's headers; through
    // a tunnel the request is the host's own.
    proxy_route route = route_for(client.proxies, target);
    bool absolute = !route.direct && !c.secure;
    const header_map* headers = &client.request_headers;
    header_map with_credentials;
    if (absolute && route.server.credentials) {
        with_credentials = client.request_headers;
        with_credentials["Proxy-Authorization"] = proxy_authorization(route.server);
        headers = &with_credentials;
    }

    // The whole request in one buffer, for one send call. Plain peers get
    // the bare LF they have always had; HTTPS servers the standard CR LF.
    const char* line_end = dialect == dialect_standard ? "\r\n" : "\n";
    std::string request = post ? "POST " : "GET ";
    if (absolute)
        request += "http://" + uri_host(target.host) +
                   (target.port_given ? ":" + target.port_text : "");
    request += request_target(target);
    if (client.mode == mode_query && !request_body.empty())
        request += "?" + request_body;
    request += " HTTP/1.1";
    request += line_end;
    for (header_map::const_iterator h = headers->begin(); h != headers->end(); ++h) {
        request += h->first;
        request += ": ";
        request += h->second;
        request += line_end;
    }
    request += line_end;
    if (client.mode != mode_query)
        request += request_body;

    start_deadline(c, client.limits.deadline_ms);
    client.failure = connect_for(c, client, target, route);
    if (client.failure != failure_none) {
        close_connection(c);
        return false;
    }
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
    return exchange(parts, client, c, request_body, dialect);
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
