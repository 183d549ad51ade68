#include "http/tls.h"
#include "http/deadline.h"

#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "http/socket_layer.h"
#include "http/tls_openssl_context.h"

struct tls_stream {
    tls_context* context;
    SSL* ssl;
    int sock;
    std::string key;
    // False after a failure or time-out: such a stream ends without its
    // close notice, and its session is not kept.
    bool whole = true;
};

namespace {

// After an SSL call that did not complete: tls_done to call it again once
// the socket is ready, else what ended it. The socket is blocking with its
// receive and send bounded by the time left, so a call that ran out of time
// asks to be called again and finds the deadline passed.
tls_status wait_or_fail(tls_stream& s, int result, tls_deadline deadline)
{
    int error = SSL_get_error(s.ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        int ready = wait_until(static_cast<SOCKET>(s.sock), error == SSL_ERROR_WANT_WRITE, deadline);
        if (ready == 0)
            return tls_timed_out;
        if (ready < 0)
            return tls_closed;
        set_io_timeouts(static_cast<SOCKET>(s.sock), ms_left(deadline));
        return tls_done;
    }
    ERR_clear_error();
    if (error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_SYSCALL)
        return tls_closed;
    return tls_handshake_failed;
}

tls_status verify_failure(long result)
{
    switch (result) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return tls_wrong_host;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return tls_expired;
    default:
        return tls_not_trusted;
    }
}

} // namespace

tls_status tls_connect(tls_context& context, int sock, const std::string& host, int port,
                       tls_deadline deadline, tls_stream*& stream)
{
    stream = nullptr;
    SSL_CTX* ctx = tls_ready_context(context);
    if (!ctx)
        return tls_no_library;
    // The first handshake of a run loaded the system's roots under its
    // deadline.
    if (ms_left(deadline) == 0)
        return tls_timed_out;
    std::unique_ptr<tls_stream> s(new tls_stream{&context, SSL_new(ctx), sock,
                                                 host + ":" + std::to_string(port)});
    if (!s->ssl)
        return tls_handshake_failed;
    SSL_set_fd(s->ssl, sock);
    // A resumed handshake ends with the client's Finished, and the request
    // follows it at once: held back until the Finished is acknowledged, it
    // would wait for the server's delayed acknowledgement (40 ms).
    int on = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    tls_verify_host(s->ssl, host);
    auto kept = context.sessions.find(s->key);
    if (kept != context.sessions.end())
        SSL_set_session(s->ssl, kept->second);

    set_io_timeouts(static_cast<SOCKET>(sock), ms_left(deadline));
    for (;;) {
        int result = SSL_connect(s->ssl);
        if (result == 1)
            break;
        long verified = SSL_get_verify_result(s->ssl);
        tls_status status = verified != X509_V_OK ? verify_failure(verified)
                                                  : wait_or_fail(*s, result, deadline);
        if (status == tls_closed)
            status = tls_handshake_failed;
        if (status != tls_done) {
            ERR_clear_error();
            s->whole = false;
            tls_stream* failed = s.release();
            tls_close(failed);
            return status;
        }
    }
    stream = s.release();
    return tls_done;
}

tls_status tls_send(tls_stream& stream, const char* bytes, std::size_t size, tls_deadline deadline)
{
    std::size_t sent = 0;
    set_io_timeouts(static_cast<SOCKET>(stream.sock), ms_left(deadline));
    while (sent < size) {
        std::size_t done = 0;
        int result = SSL_write_ex(stream.ssl, bytes + sent, size - sent, &done);
        if (result == 1) {
            sent += done;
            continue;
        }
        tls_status status = wait_or_fail(stream, result, deadline);
        if (status != tls_done) {
            stream.whole = false;
            return status;
        }
    }
    return tls_done;
}

tls_status tls_receive(tls_stream& stream, char* into, std::size_t room, tls_deadline deadline,
                       std::size_t& got)
{
    got = 0;
    set_io_timeouts(static_cast<SOCKET>(stream.sock), ms_left(deadline));
    for (;;) {
        int result = SSL_read_ex(stream.ssl, into, room, &got);
        if (result == 1)
            return tls_done;
        tls_status status = wait_or_fail(stream, result, deadline);
        if (status != tls_done) {
            // The end of the stream keeps the session; a failure does not.
            stream.whole = stream.whole && status == tls_closed;
            return status;
        }
    }
}

bool tls_resumed(const tls_stream& stream)
{
    return SSL_session_reused(stream.ssl) == 1;
}

void tls_close(tls_stream*& stream)
{
    if (!stream)
        return;
    if (stream->whole) {
        // One close notice, not waiting for the server's: the session stays
        // resumable only after it.
        set_io_timeouts(static_cast<SOCKET>(stream->sock), 100);
        SSL_shutdown(stream->ssl);
        SSL_SESSION* session = SSL_get1_session(stream->ssl);
        if (session && SSL_SESSION_is_resumable(session)) {
            SSL_SESSION*& kept = stream->context->sessions[stream->key];
            SSL_SESSION_free(kept);
            kept = session;
        } else {
            SSL_SESSION_free(session);
        }
    }
    ERR_clear_error();
    SSL_free(stream->ssl);
    delete stream;
    stream = nullptr;
}

std::string tls_library()
{
    return OpenSSL_version(OPENSSL_VERSION);
}
