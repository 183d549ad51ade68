// The tunnel an https:// request takes through an HTTP proxy: CONNECT
// host:port on the connection to the proxy, before TLS starts over it, so
// that the handshake and the certificate check run with the real host and
// the proxy carries bytes it cannot read.
#pragma once

#include <cstdint>
#include <string>

#include "http/connection.h"
#include "http/http_client.h"
#include "http/proxy.h"

// Asks proxy, connected on c, for a tunnel to host:port under c's deadline,
// with Proxy-Authorization when the proxy's URL held credentials, and reads
// its answer to the end of the head and not a byte further. failure_none
// when it answered 2xx; otherwise the connection is closed, and with
// failure_proxy_refused status and reason hold the proxy's answer (the
// reason phrase's printable bytes only).
request_failure open_tunnel(connection& c, const proxy_server& proxy, const std::string& host,
                            std::int32_t port, std::int32_t& status, std::string& reason);

// Connects c to target along route: straight to it, or to the proxy and,
// for an https:// target (c.secure), through the proxy's tunnel; TLS is
// not started. The proxy's name alone is looked up then: the target's
// travels in the CONNECT line or the request's absolute form. Through a
// proxy, client's proxy fields say which, and what it answered.
request_failure open_route(connection& c, http_client& client, const url_parts& target,
                           const proxy_route& route);
