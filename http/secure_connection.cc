#include "http/connection.h"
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
    if (client.tls && is_open(c)) {
        send_without_delay(c.socket);
        status = tls_connect(*client.tls, c.stream, host, port, c.deadline, c.tls,
                             client.missing_issuer);
    }
    c.failure = failure_of(status);
    if (c.failure != failure_none)
        close_connection(c);
    else
        c.stream = tls_byte_stream(*c.tls);
    return c.failure;
}
