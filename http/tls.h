// A client TLS connection over a byte stream that is already connected
// (stream_socket.h): the TLS layer reads and writes through that stream
// alone, so it never owns the socket, never waits on it and sets nothing on
// it; the stream keeps the request's deadline. The handshake always
// verifies the server: its chain against the system's trust store and the
// roots of an optional CA file, its name (or dotted address) and its dates;
// it accepts TLS 1.2 or later, and no renegotiation; it offers http/1.1
// alone by ALPN. One implementation per platform: OpenSSL (tls_openssl.cc),
// Schannel (tls_schannel.cc).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "http/byte_stream.h"

// The trust settings and the last session of each host:port, so that the
// next connection to it resumes instead of paying a full handshake.
struct tls_context;
// One connection's TLS state over the stream under it.
struct tls_stream;

enum tls_status {
    tls_done = 0,
    tls_handshake_failed,
    tls_not_trusted,
    tls_wrong_host,
    tls_expired,
    tls_timed_out,
    // The TLS library could not start (made at the first handshake).
    tls_no_library,
    // The server refused http/1.1 in ALPN: it speaks HTTP/2 only.
    tls_http2_only,
    // The chain lacks the certificate of an issuer and it could not be had;
    // missing_issuer names that issuer ("CN=...").
    tls_missing_issuer,
};

// Null, with error set to one line, when ca_file (PEM; empty: none) cannot
// be read or holds no certificate.
std::shared_ptr<tls_context> tls_new_context(const std::string& ca_file, std::string& error);

// Runs the handshake for host (a name, sent as SNI, or a dotted address)
// over under, which must outlive the stream. On tls_done stream holds the
// connection; otherwise it is null and nothing but the handshake has been
// sent. With tls_missing_issuer, missing_issuer names the issuer whose
// certificate the server did not send, and issuer_address is the http://
// address where the certificate that needs it says it can be had
// (Authority Information Access), when this run has not asked it yet:
// the caller may fetch it, give it to tls_add_issuer and connect again.
tls_status tls_connect(tls_context& context, byte_stream under, const std::string& host, int port,
                       request_deadline deadline, tls_stream*& stream, std::string& missing_issuer,
                       std::string& issuer_address);

// What was fetched from address, an issuer's address of tls_connect: a
// certificate (DER or PEM) that later handshakes of the run may use to
// complete a chain the server sent without it, as an intermediate and
// never as a root. Empty or not a certificate: nothing. Either way the
// address is not given out again in this run.
void tls_add_issuer(tls_context& context, const std::string& address, const std::string& fetched);

// The bytes in the clear, as a byte stream. Its failures: failure_timeout;
// failure_closed_before_head when the stream under it broke while sending;
// failure_tls_renegotiation when the server asked for a new handshake;
// failure_tls_record when the server broke TLS after the handshake (a
// record that does not decrypt or fails its check, an alert). A close
// notice, or the end of the stream under it, is the end of the stream.
byte_stream tls_byte_stream(tls_stream& stream);

// Ends the TLS connection and sets stream to null. A stream that is whole
// sends its close notice (not waiting for the server's, and only while the
// deadline allows and the server has not ended the stream itself) and keeps
// its session for the next connection. The stream under it stays open.
void tls_close(tls_stream*& stream, request_deadline deadline);

// The library and its version, as --version names it: "OpenSSL 3.0.11".
std::string tls_library();
