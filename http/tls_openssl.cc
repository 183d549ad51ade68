#include "http/tls.h"

#include <algorithm>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "http/deadline.h"
#include "http/tls_openssl_context.h"

struct tls_stream {
    tls_context* context;
    SSL* ssl;
    std::string key;
    byte_stream under;
    // The deadline of the call under way: the stream below keeps it on
    // every read and write OpenSSL makes through the BIO.
    request_deadline deadline;
    // What ended the stream below, or the refusal of a renegotiation.
    request_failure failure = failure_none;
    // The server asked for a new handshake: nothing more is read or written.
    bool renegotiation = false;
    // The server ended the stream (its close notice, or the end below).
    bool ended = false;
    // The protocol the server chose by ALPN; empty: none.
    std::string protocol;
    // The last alert the server sent; 0: none.
    int alert = 0;
    // What verifying the chain found of an issuer it lacked.
    tls_lacked_issuer lacked;
    // False after a failure or time-out: such a stream ends without its
    // close notice, and its session is not kept.
    bool whole = true;
};

namespace {

// The BIO between OpenSSL and the stream below: its reads and writes are the
// stream's, and the stream waits for them under the deadline, so no SSL call
// can outlast it however the server sends its records.
int bio_write(BIO* bio, const char* bytes, int size)
{
    tls_stream& s = *static_cast<tls_stream*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (s.renegotiation || s.failure != failure_none)
        return -1;
    if (!s.under.send(s.under.state, bytes, static_cast<std::size_t>(size), s.deadline, s.failure))
        return -1;
    return size;
}

int bio_read(BIO* bio, char* into, int room)
{
    tls_stream& s = *static_cast<tls_stream*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (s.renegotiation || s.failure != failure_none || room <= 0)
        return -1;
    std::size_t got =
        s.under.receive(s.under.state, into, static_cast<std::size_t>(room), s.deadline, s.failure);
    if (got == 0 && s.failure == failure_none)
        s.ended = true;
    return got > 0 ? static_cast<int>(got) : (s.ended ? 0 : -1);
}

long bio_control(BIO*, int command, long, void*)
{
    // OpenSSL flushes after each flight; the stream below holds nothing back.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

BIO_METHOD* stream_bio_method()
{
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "byte stream");
        if (m) {
            BIO_meth_set_write(m, bio_write);
            BIO_meth_set_read(m, bio_read);
            BIO_meth_set_ctrl(m, bio_control);
        }
        return m;
    }();
    return method;
}

// The protocol a server chose by ALPN, from its ServerHello (TLS 1.2) or
// EncryptedExtensions (TLS 1.3): the library refuses a protocol that was
// not offered without a word of which it was. Empty: none chosen.
std::string chosen_protocol(const unsigned char* message, std::size_t size)
{
    std::size_t at = 4;
    if (message[0] == SSL3_MT_SERVER_HELLO) {
        // Version and random, then the session id, cipher and compression.
        at += 2 + 32;
        if (at >= size)
            return "";
        at += 1 + message[at] + 2 + 1;
    } else if (message[0] != SSL3_MT_ENCRYPTED_EXTENSIONS) {
        return "";
    }
    if (at + 2 > size)
        return "";
    std::size_t end = std::min(size, at + 2 + (message[at] << 8 | message[at + 1]));
    for (at += 2; at + 4 <= end;) {
        unsigned type = message[at] << 8 | message[at + 1];
        std::size_t length = message[at + 2] << 8 | message[at + 3];
        at += 4;
        if (at + length > end)
            return "";
        // The list's length, then the one protocol's.
        if (type == TLSEXT_TYPE_application_layer_protocol_negotiation && length >= 3)
            return std::string(reinterpret_cast<const char*>(message) + at + 3,
                               std::min<std::size_t>(message[at + 2], length - 3));
        at += length;
    }
    return "";
}

// The server's alerts and chosen protocol, and a HelloRequest at any
// time: a server that asks for a new handshake is refused at once, before
// another byte is read or written (a stream of them would otherwise be
// skipped one after another until the deadline).
void watch_messages(int write_p, int, int content_type, const void* bytes, std::size_t size, SSL* ssl,
                    void*)
{
    const unsigned char* message = static_cast<const unsigned char*>(bytes);
    BIO* bio = SSL_get_rbio(ssl);
    if (write_p || size == 0 || !bio)
        return;
    tls_stream& s = *static_cast<tls_stream*>(BIO_get_data(bio));
    if (content_type == SSL3_RT_ALERT && size == 2)
        s.alert = message[1];
    if (content_type != SSL3_RT_HANDSHAKE)
        return;
    if (message[0] == SSL3_MT_HELLO_REQUEST)
        s.renegotiation = true;
    else if (s.protocol.empty())
        s.protocol = chosen_protocol(message, size);
}

// The one protocol offered, in ALPN's wire form: a server of HTTP/2 alone
// refuses it during the handshake, before any request is sent.
const unsigned char http11_alpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

// A server that refused http/1.1, or chose another protocol though it was
// not offered.
bool http2_only(const tls_stream& s)
{
    return s.alert == SSL_AD_NO_APPLICATION_PROTOCOL || (!s.protocol.empty() && s.protocol != "http/1.1");
}

// What ended a call of the handshake that did not succeed.
tls_status handshake_failure(const tls_stream& s)
{
    if (s.failure == failure_timeout)
        return tls_timed_out;
    if (http2_only(s))
        return tls_http2_only;
    // A chain that stops short of any root: the issuer it lacks is named, as
    // Windows names it. An intermediate the server left out and a private
    // root not given with --ca-file look alike from here.
    if (s.lacked.lacked)
        return tls_missing_issuer;
    switch (SSL_get_verify_result(s.ssl)) {
    case X509_V_OK:
        return tls_handshake_failed;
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

// After a read or write that failed: what to tell the stream's caller.
request_failure stream_failure(tls_stream& s)
{
    s.whole = false;
    ERR_clear_error();
    if (s.failure != failure_none)
        return s.failure;
    return s.renegotiation ? failure_tls_renegotiation : failure_closed_before_head;
}

bool send_clear(void* state, const char* bytes, std::size_t size, request_deadline deadline,
                request_failure& failure)
{
    tls_stream& s = *static_cast<tls_stream*>(state);
    s.deadline = deadline;
    std::size_t sent = 0;
    while (sent < size) {
        std::size_t done = 0;
        if (SSL_write_ex(s.ssl, bytes + sent, size - sent, &done) != 1) {
            failure = stream_failure(s);
            return false;
        }
        sent += done;
    }
    return true;
}

std::size_t receive_clear(void* state, char* into, std::size_t room, request_deadline deadline,
                          request_failure& failure)
{
    tls_stream& s = *static_cast<tls_stream*>(state);
    s.deadline = deadline;
    std::size_t got = 0;
    // Data that came after a request for a new handshake is not taken:
    // whether it was read in the same call depends on how the records fell.
    if (SSL_read_ex(s.ssl, into, room, &got) == 1 && !s.renegotiation)
        return got;
    // The close notice, or (servers that end a response by closing without
    // one are common) the plain end of the stream below: the end.
    int error = SSL_get_error(s.ssl, 0);
    if (error == SSL_ERROR_ZERO_RETURN && !s.renegotiation && s.failure == failure_none) {
        s.ended = true;
        ERR_clear_error();
        return 0;
    }
    // OpenSSL calls the end below without a close notice an error; the
    // response's framing tells a page cut short from one that was whole.
    // Its session is not kept: the stream may have been cut on the way.
    if (s.ended && !s.renegotiation && s.failure == failure_none) {
        s.whole = false;
        ERR_clear_error();
        return 0;
    }
    // Anything else broke TLS itself: a record that does not decrypt or
    // fails its check, an alert, a renegotiation.
    failure = stream_failure(s);
    if (failure == failure_closed_before_head)
        failure = failure_tls_record;
    return 0;
}

} // namespace

tls_status tls_connect(tls_context& context, byte_stream under, const std::string& host, int port,
                       request_deadline deadline, tls_stream*& stream, std::string& missing_issuer,
                       std::string& issuer_address)
{
    stream = nullptr;
    missing_issuer.clear();
    issuer_address.clear();
    SSL_CTX* ctx = tls_ready_context(context);
    if (!ctx || !stream_bio_method())
        return tls_no_library;
    // The first handshake of a run loaded the system's roots under its
    // deadline.
    if (ms_left(deadline) == 0)
        return tls_timed_out;
    std::unique_ptr<tls_stream> s(new tls_stream);
    s->context = &context;
    s->ssl = SSL_new(ctx);
    s->key = host + ":" + std::to_string(port);
    s->under = under;
    s->deadline = deadline;
    BIO* bio = s->ssl ? BIO_new(stream_bio_method()) : nullptr;
    if (!bio) {
        SSL_free(s->ssl);
        return tls_handshake_failed;
    }
    BIO_set_data(bio, s.get());
    BIO_set_init(bio, 1);
    SSL_set_bio(s->ssl, bio, bio);
    // Whole records, several at a time, in as few reads as the stream gives,
    // rather than a header and then its body.
    SSL_set_read_ahead(s->ssl, 1);
    SSL_set_default_read_buffer_len(s->ssl, 65536);
    // A server that asks for a new handshake is refused, at once.
    SSL_set_options(s->ssl, SSL_OP_NO_RENEGOTIATION);
    SSL_set_msg_callback(s->ssl, watch_messages);
    SSL_set_app_data(s->ssl, &s->lacked);
    SSL_set_alpn_protos(s->ssl, http11_alpn, sizeof http11_alpn);
    tls_verify_host(s->ssl, host);
    auto kept = context.sessions.find(s->key);
    if (kept != context.sessions.end())
        SSL_set_session(s->ssl, kept->second);

    tls_status status = SSL_connect(s->ssl) == 1 ? tls_done : handshake_failure(*s);
    // The version is checked again after the handshake: only 1.2 or later
    // carries the request.
    if (status == tls_done && SSL_version(s->ssl) < TLS1_2_VERSION)
        status = tls_handshake_failed;
    if (status == tls_done && http2_only(*s))
        status = tls_http2_only;
    if (status == tls_missing_issuer) {
        missing_issuer = s->lacked.name;
        if (context.issuer_addresses.count(s->lacked.address) == 0)
            issuer_address = s->lacked.address;
    }
    if (status != tls_done) {
        s->whole = false;
        tls_stream* failed = s.release();
        tls_close(failed, deadline);
        return status;
    }
    stream = s.release();
    return tls_done;
}

byte_stream tls_byte_stream(tls_stream& stream)
{
    return byte_stream{send_clear, receive_clear, &stream};
}

void tls_close(tls_stream*& stream, request_deadline deadline)
{
    if (!stream)
        return;
    if (stream->whole) {
        stream->deadline = deadline;
        // One close notice, not waiting for the server's; none to a server
        // that has ended the stream. Marked as sent either way, the session
        // stays resumable.
        if (stream->ended)
            SSL_set_shutdown(stream->ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
        else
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
