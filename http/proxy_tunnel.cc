/*
 * Opens the connection a request runs on: straight to the target, or to the proxy and, for a
 * secure target, through a CONNECT tunnel whose answer is read to the end of its head. Before
 * connecting, open_route records in the client the proxy's address and whether credentials are
 * sent. It then turns lookup and refusal failures into their proxy forms.
 */
#include "http/proxy_tunnel.h"

#include "http/url.h"

namespace {

// A proxy's answer to CONNECT is a few lines; more is no proxy.
const std::size_t answer_limit = 16384;
// The reason phrase keeps at most this many printable bytes.
const std::size_t reason_limit = 80;

// "HTTP/1.x NNN reason": false for anything else.
bool read_status_line(const std::string& line, std::int32_t& status, std::string& reason)
{
    // "HTTP/1.1 200" alone is enough and gives an empty reason; "HTTP/1.1 200 OK" gives "OK";
    // "HTTP/2 200" fails.
    if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || line[7] < '0' || line[7] > '9' ||
        line[8] != ' ')
        return false;
    std::int32_t code = 0;
    for (int i = 9; i < 12; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
        code = code * 10 + (line[i] - '0');
    }
    if (line.size() > 12 && line[12] != ' ')
        return false;
    status = code;
    reason.clear();
    for (std::size_t i = 13; i < line.size() && reason.size() < reason_limit; ++i)
        if (line[i] >= 0x20 && line[i] < 0x7F)
            reason += line[i];
    return true;
}

} // namespace

request_failure open_tunnel(connection& c, const proxy_server& proxy, const std::string& host,
                            std::int32_t port, std::int32_t& status, std::string& reason)
{
    std::string authority = uri_host(host) + ":" + std::to_string(port);
    std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (proxy.credentials)
        request += "Proxy-Authorization: " + proxy_authorization(proxy) + "\r\n";
    request += "\r\n";
    if (!send_all(c, request))
        return c.failure == failure_timeout ? failure_timeout : failure_proxy_closed;

    // One byte at a time: what follows the head is the host's, for TLS.
    std::string line;
    bool first = true;
    // Every byte read is counted, and the head fails once answer_limit bytes have come without its
    // blank line.
    for (std::size_t read = 0;; ++read) {
        char byte;
        if (read == answer_limit) {
            close_connection(c);
            return failure_proxy_bad_answer;
        }
        // status is set only once the first line has been read, so a 407 head cut short by the
        // close gives failure_proxy_refused.
        if (receive_into(c, &byte, 1) == 0) {
            // A refusal may end the connection before its head does.
            if (!first && (status < 200 || status > 299))
                return failure_proxy_refused;
            return c.failure == failure_timeout ? failure_timeout : failure_proxy_closed;
        }
        if (byte != '\n') {
            line += byte;
            continue;
        }
        // Lines may end in LF or CRLF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (first) {
            first = false;
            if (!read_status_line(line, status, reason)) {
                close_connection(c);
                return failure_proxy_bad_answer;
            }
        } else if (line.empty()) {
            break;
        }
        line.clear();
    }
    // On 2xx, c stays open, and its next byte is the first one the host sent.
    if (status >= 200 && status <= 299)
        return failure_none;
    close_connection(c);
    return failure_proxy_refused;
}

request_failure open_route(connection& c, http_client& client, const url_parts& target,
                           const proxy_route& route)
{
    if (route.direct)
        return open_connection(c, target.host, target.port, client.names, client.lookup);
    if (!route.error.empty()) {
        client.proxy_reason = route.error;
        return failure_proxy_setting;
    }
    client.proxy_address = proxy_address(route.server);
    client.proxy_credentials = route.server.credentials;
    request_failure failure =
        open_connection(c, route.server.host, route.server.port, client.names, client.lookup);
    // Failures of the proxy's own lookup or connect are told apart from the target's.
    if (failure == failure_resolve)
        return failure_proxy_resolve;
    if (failure == failure_refused)
        return failure_proxy_unreachable;
    // A plain http target through the proxy needs no tunnel: the request goes to the proxy itself.
    if (failure == failure_none && c.secure)
        failure = open_tunnel(c, route.server, target.host, target.port, client.proxy_status,
                              client.proxy_reason);
    return failure;
}
