#include "http/issuer_fetch.h"

#include "http/connection.h"
#include "http/exchange.h"
#include "http/proxy_tunnel.h"
#include "http/url.h"

std::string fetch_issuer(const std::string& address, const http_client& asking,
                         request_deadline deadline)
{
    url_parts parts = split_url(address);
    if (parts.scheme != "http")
        return "";
    http_client fetcher;
    fetcher.names = asking.names;
    fetcher.lookup = asking.lookup;
    fetcher.limits.head_bytes = 16384;
    // One byte past the limit tells a certificate of the limit's size from
    // a longer answer cut at it.
    fetcher.limits.body_bytes = issuer_limit + 1;
    connection c;
    c.deadline = deadline;
    // Read as HTTP/1.1 is framed, whoever serves it: its length or chunks
    // end the body, and a body cut short is a failure.
    std::string authority = uri_host(parts.host);
    if (parts.port != 80)
        authority += ":" + std::to_string(parts.port);
    // Behind a proxy, as the request that needs it: in absolute form, with
    // the proxy's credentials.
    fetcher.proxies = asking.proxies;
    proxy_route route = route_for(fetcher.proxies, parts);
    std::string request = "GET " + (route.direct ? "" : "http://" + authority) +
                          request_target(parts) + " HTTP/1.1\r\nHost: " + authority +
                          "\r\nAccept: application/pkix-cert\r\nConnection: close\r\n";
    if (!route.direct && route.server.credentials)
        request += "Proxy-Authorization: " + proxy_authorization(route.server) + "\r\n";
    request += "\r\n";
    if (open_route(c, fetcher, parts, route) != failure_none || !send_all(c, request))
        return "";
    receive_response(c, dialect_standard, fetcher);
    if (fetcher.failure != failure_none || fetcher.status != 200 ||
        fetcher.body.size() > issuer_limit)
        return "";
    return fetcher.body;
}
