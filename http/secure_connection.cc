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
    case tls_handshake_failed:
    case tls_closed:
        break;
    }
    return failure_tls_handshake;
}

} // namespace

request_failure start_tls(connection& c, http_client& client, const std::string& host,
                          std::int32_t port)
{
    // A client the run gave no context trusts the system's roots alone;
    // without a CA file nothing can fail before the handshake.
    std::string unused;
    if (!client.tls)
        client.tls = tls_new_context("", unused);
    tls_status status = tls_connect(*client.tls, c.sock, host, port, c.deadline, c.tls);
    c.timed_out = status == tls_timed_out;
    if (status != tls_done)
        close_connection(c);
    return failure_of(status);
}
