// The OpenSSL side of a TLS context: its trust store and the sessions kept
// per host (tls_openssl_context.cc), shared by every client of a run.
#pragma once

#include <map>
#include <string>

#include <openssl/ssl.h>

struct tls_context {
    // Made at the first handshake, so that a run over plain HTTP never
    // starts the library nor loads the system's roots.
    SSL_CTX* ctx = nullptr;
    // With a CA file, the file's roots, read when the context is made, and
    // the lookups of the system's, which read a root when a chain needs it;
    // the library's context takes them over at the first handshake.
    X509_STORE* file_roots = nullptr;
    // One session per "host:port": a session is only offered to the server
    // it came from.
    std::map<std::string, SSL_SESSION*> sessions;

    ~tls_context();
};

// The library's context, made at the first call with the system's roots
// and the CA file's; null when the library cannot start.
SSL_CTX* tls_ready_context(tls_context& context);

// Sets what the handshake on ssl verifies beside the chain: the name of
// host, or its address when host is a dotted address.
void tls_verify_host(SSL* ssl, const std::string& host);
