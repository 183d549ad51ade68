// The OpenSSL side of a TLS context: its trust store and the sessions kept
// per host (tls_openssl_context.cc), shared by every client of a run.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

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
    // The issuers' certificates fetched from the addresses chains named
    // (tls_openssl_issuers.cc), offered to every chain as intermediates,
    // never as roots; and every address asked, whatever it gave, so that
    // none is asked twice in a run.
    std::vector<X509*> issuers;
    std::set<std::string> issuer_addresses;

    ~tls_context();
};

// What the verification of one chain found when the certificate of an
// issuer was nowhere (neither sent, nor fetched before, nor a root).
struct tls_lacked_issuer {
    bool lacked = false;
    // The issuer's name, most specific part first: "CN=R3, O=Let's Encrypt, C=US".
    std::string name;
    // The first http:// address where the certificate that needs it says it
    // can be had (caIssuers of Authority Information Access); empty when none.
    std::string address;
};

// The certificates of pem added to store (tls_openssl_roots.cc); how many
// were.
int tls_add_certificates(X509_STORE* store, const std::string& pem);

// The lookups of the system's roots added to store, where OpenSSL's
// defaults find them (SSL_CERT_DIR and SSL_CERT_FILE, else the hashed
// folder and the bundle file of the library's build), each read only when
// a chain needs it: from the hashed folders the roots of the subject
// asked, from the bundle all of them at once.
void tls_add_system_roots(X509_STORE* store);

// Verifies the chain the server sent with the issuers of the context
// added as intermediates; where an issuer is lacking, tells the
// tls_lacked_issuer that SSL_set_app_data gave the connection. Set on the
// library's context by tls_ready_context.
int tls_verify_chain(X509_STORE_CTX* store, void* context);

// The library's context, made at the first call with the system's roots
// and the CA file's; null when the library cannot start.
SSL_CTX* tls_ready_context(tls_context& context);

// Sets what the handshake on ssl verifies beside the chain: the name of
// host, or its address when host is a dotted address.
void tls_verify_host(SSL* ssl, const std::string& host);
