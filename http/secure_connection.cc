#include "http/connection.h"
#include "http/deadline.h"
#include "http/issuer_fetch.h"
#include "http/proxy_tunnel.h"
#include "http/tls.h"

namespace {

request_failure failure_of(tls_status status)
{
    switch (status) {
    case tls_done:
        return failure_none;
    case tls_not_trusted:
        return failure_tls_untrusted;
    case tls_wrong_host:
        return failure_tls_wrong_host;
    case tls_expired:
        return failure_tls_expired;
    case tls_timed_out:
        return failure_timeout;
    case tls_no_library:
        return failure_tls_library;
    case tls_http2_only:
        return failure_http2_only;
    case tls_missing_issuer:
        return failure_tls_missing_issuer;
    case tls_handshake_failed:
        break;
    }
    return failure_tls_handshake;
}

// One handshake over the connected socket.
tls_status handshake(connection& c, http_client& client, const std::string& host,
                     std::int32_t port, std::string& issuer_address)
{
    if (!is_open(c))
        return tls_handshake_failed;
    send_without_delay(c.socket);
    return tls_connect(*client.tls, c.stream, host, port, c.deadline, c.tls, client.missing_issuer,
                       issuer_address);
}

// A new connection to host:port for a second handshake, along the same
// route as the first: through the proxy's tunnel where there is one.
request_failure reopen(connection& c, http_client& client, const std::string& host,
                       std::int32_t port)
{
    url_parts target;
    target.scheme = "https";
    target.host = host;
    target.port = port;
    return open_route(c, client, target, route_for(client.proxies, target));
}

} // namespace

request_failure start_tls(connection& c, http_client& client, const std::string& host,
                          std::int32_t port)
{
    tls_status status = tls_handshake_failed;
    // A client the run gave no context trusts the system's roots alone;
    // without a CA file nothing can fail before the handshake.
    std::string unused;
    if (!client.tls)
        client.tls = tls_new_context("", unused);
    std::string issuer_address;
    if (client.tls)
        status = handshake(c, client, host, port, issuer_address);
    // A chain sent without its intermediate, whose certificate names where
    // the intermediate is: fetched here, on a connection of its own under
    // the same deadline, then the handshake once more on a new connection.
    // The back-end only verifies; fetching is HTTP's, and the next
    // handshakes of the run find the intermediate in the context.
    if (status == tls_missing_issuer && !issuer_address.empty()) {
        close_connection(c);
        tls_add_issuer(*client.tls, issuer_address, fetch_issuer(issuer_address, client, c.deadline));
        if (ms_left(c.deadline) == 0)
            status = tls_timed_out;
        else if ((c.failure = reopen(c, client, host, port)) != failure_none)
            return c.failure;
        else
            status = handshake(c, client, host, port, issuer_address);
    }
    c.failure = failure_of(status);
    if (c.failure != failure_none)
        close_connection(c);
    else
        c.stream = tls_byte_stream(*c.tls);
    return c.failure;
}
