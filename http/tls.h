// A client TLS connection over a socket that is already connected. The
// handshake always verifies the server: its chain against the system's
// trust store and the roots of an optional CA file, its name (or dotted
// address) and its dates. Every call ends by the request's deadline. One
// implementation per platform: OpenSSL (tls_openssl.cc), Schannel
// (tls_schannel.cc).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

// The trust settings and the last session of each host:port, so that the
// next connection to it resumes instead of paying a full handshake.
struct tls_context;
// One connection's TLS state; the socket under it stays the caller's.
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
    // The peer ended the stream: the end of a response read to its close.
    tls_closed,
};

typedef std::chrono::steady_clock::time_point tls_deadline;

// Null, with error set to one line, when ca_file (PEM; empty: none) cannot
// be read or holds no certificate.
std::shared_ptr<tls_context> tls_new_context(const std::string& ca_file, std::string& error);

// Runs the handshake for host (a name, sent as SNI, or a dotted address)
// on sock. On tls_done stream holds the connection; otherwise it is null
// and nothing but the handshake has been sent.
tls_status tls_connect(tls_context& context, int sock, const std::string& host, int port,
                       tls_deadline deadline, tls_stream*& stream);

// Sends every byte.
tls_status tls_send(tls_stream& stream, const char* bytes, std::size_t size, tls_deadline deadline);

// Receives at least one byte and at most room into `into`; got tells how many.
tls_status tls_receive(tls_stream& stream, char* into, std::size_t room, tls_deadline deadline,
                       std::size_t& got);

// True when the handshake resumed an earlier session.
bool tls_resumed(const tls_stream& stream);

// Ends the TLS connection (a close notice when the stream is whole, and
// its session kept for the next connection) and sets stream to null. The
// socket stays open.
void tls_close(tls_stream*& stream);

// The library and its version, as --version names it: "OpenSSL 3.0.11".
std::string tls_library();
