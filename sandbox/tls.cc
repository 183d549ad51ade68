/*
 * Runs TLS for the server's connections on non-blocking sockets. Each OpenSSL call that needs the
 * socket is retried after wait_for_tls has polled for the direction OpenSSL asked for, until the
 * deadline or the connection's stop_fd ends the wait. load_tls_server builds the shared context
 * once; tls_accept attaches a session to c.tls, tls_receive and tls_send_all use it, and
 * tls_close_notify then tls_free end it. OpenSSL's error queue is cleared after failures so that a
 * stale entry is not read against a later call.
 */
#include "sandbox/tls.h"

#include <climits>
#include <poll.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace {

// Takes the earliest queued error and discards the rest, so the next failure starts from an empty
// queue.
std::string openssl_reason()
{
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// After an SSL call returned result: true when it only has to wait for the
// socket (and waited, in time), false when the connection is done for.
bool wait_for_tls(connection& c, int result, clock_type::time_point deadline)
{
    // Only WANT_READ and WANT_WRITE are worth waiting for. A closed peer, a protocol error or a
    // system call failure all return false.
    int error = SSL_get_error(c.tls, result);
    short events;
    if (error == SSL_ERROR_WANT_READ)
        events = POLLIN;
    else if (error == SSL_ERROR_WANT_WRITE)
        events = POLLOUT;
    else
        return false;
    ERR_clear_error();
    wait_outcome waited;
    // wait_again outcomes are retried. Any outcome other than wait_ready ends the connection.
    do
        waited = wait_for(c.fd, events, c.stop_fd, deadline);
    while (waited == wait_again);
    return waited == wait_ready;
}

} // namespace

ssl_ctx_st* load_tls_server(const std::string& certificate, const std::string& key,
                            std::string& error)
{
    SSL_CTX* server = SSL_CTX_new(TLS_server_method());
    if (!server) {
        error = openssl_reason();
        return nullptr;
    }
    // A failing step frees the context below and puts the file concerned into error. The chain is
    // loaded before the key so that the key can then be checked against it.
    if (SSL_CTX_use_certificate_chain_file(server, certificate.c_str()) != 1) {
        error = certificate + ": " + openssl_reason();
    } else if (SSL_CTX_use_PrivateKey_file(server, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        error = key + ": " + openssl_reason();
    } else if (SSL_CTX_check_private_key(server) != 1) {
        error = key + " does not belong to " + certificate;
    } else {
        // Clients offering only TLS versions older than 1.2 are refused.
        SSL_CTX_set_min_proto_version(server, TLS1_2_VERSION);
        // Session tickets (and, for TLS 1.2, the session cache) are left on,
        // so that a client that resumes sessions can be seen doing so.
        return server;
    }
    SSL_CTX_free(server);
    return nullptr;
}

void free_tls_server(ssl_ctx_st* server)
{
    SSL_CTX_free(server);
}

bool tls_accept(connection& c, ssl_ctx_st* server, clock_type::time_point deadline)
{
    c.tls = SSL_new(server);
    // On any failure c.tls is freed and set back to null through tls_free, so callers never see a
    // half-made session.
    if (!c.tls || SSL_set_fd(c.tls, c.fd) != 1) {
        tls_free(c);
        return false;
    }
    for (;;) {
        int result = SSL_accept(c.tls);
        if (result == 1)
            return true;
        if (!wait_for_tls(c, result, deadline)) {
            ERR_clear_error();
            tls_free(c);
            return false;
        }
    }
}

std::size_t tls_receive(connection& c, char* buffer, std::size_t size,
                        clock_type::time_point deadline)
{
    // SSL_read takes an int, so a larger buffer is offered at most INT_MAX bytes. 0 is returned
    // for end of stream, an error and a timed-out wait alike.
    int wanted = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    for (;;) {
        int got = SSL_read(c.tls, buffer, wanted);
        if (got > 0)
            return static_cast<std::size_t>(got);
        if (!wait_for_tls(c, got, deadline)) {
            ERR_clear_error();
            return 0;
        }
    }
}

bool tls_send_all(connection& c, const std::string& data, clock_type::time_point deadline)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        std::size_t rest = data.size() - sent;
        int piece = rest > INT_MAX ? INT_MAX : static_cast<int>(rest);
        // A write that has to wait is retried with the same bytes, as
        // OpenSSL requires.
        int n = SSL_write(c.tls, data.data() + sent, piece);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (!wait_for_tls(c, n, deadline)) {
            ERR_clear_error();
            return false;
        }
    }
    return true;
}

void tls_close_notify(connection& c)
{
    // A failed shutdown is ignored apart from clearing its error.
    if (c.tls && SSL_shutdown(c.tls) < 0)
        ERR_clear_error();
}

void tls_free(connection& c)
{
    SSL_free(c.tls);
    // Setting c.tls to null lets tls_free run twice and lets tls_close_notify see that there is no
    // session.
    c.tls = nullptr;
}
