#include "http/tls.h"
#include "http/tls_openssl_context.h"

#include <memory>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "http/address.h"
#include "http/ca_file.h"

namespace {

// The certificates of pem and the lookups of the system's roots in a new
// store; null when pem holds none.
X509_STORE* store_of(const std::string& pem)
{
    X509_STORE* store = X509_STORE_new();
    if (store)
        tls_add_system_roots(store);
    int added = store ? tls_add_certificates(store, pem) : 0;
    if (added == 0) {
        X509_STORE_free(store);
        return nullptr;
    }
    return store;
}

} // namespace

tls_context::~tls_context()
{
    for (auto& kept : sessions)
        SSL_SESSION_free(kept.second);
    for (X509* issuer : issuers)
        X509_free(issuer);
    SSL_CTX_free(ctx);
    X509_STORE_free(file_roots);
}

std::shared_ptr<tls_context> tls_new_context(const std::string& ca_file, std::string& error)
{
    std::shared_ptr<tls_context> context = std::make_shared<tls_context>();
    if (ca_file.empty())
        return context;
    std::string pem, reason;
    if (!read_ca_file(ca_file, pem, reason) || !(context->file_roots = store_of(pem))) {
        error = ca_file_error(ca_file, reason);
        return nullptr;
    }
    return context;
}

SSL_CTX* tls_ready_context(tls_context& context)
{
    if (context.ctx)
        return context.ctx;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        ERR_clear_error();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // Servers that end a response by closing without a close notice are
    // common; the end of the stream is then the end of the response.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx, tls_verify_chain, &context);
    // The names a browser accepts: those of the subjectAltName alone, a
    // wildcard only as a whole left-most label (OpenSSL also refuses one
    // whose rest is a single label, and any name holding a NUL).
    X509_VERIFY_PARAM_set_hostflags(SSL_CTX_get0_param(ctx),
                                    X509_CHECK_FLAG_NEVER_CHECK_SUBJECT |
                                        X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (context.file_roots) {
        SSL_CTX_set_cert_store(ctx, context.file_roots);
        context.file_roots = nullptr;
    } else {
        tls_add_system_roots(SSL_CTX_get_cert_store(ctx));
    }
    ERR_clear_error();
    context.ctx = ctx;
    return ctx;
}

void tls_verify_host(SSL* ssl, const std::string& host)
{
    // An address is checked against the certificate's addresses and sent
    // without SNI, which names hosts only.
    ip_address address;
    if (host_address(host, address)) {
        X509_VERIFY_PARAM_set1_ip(SSL_get0_param(ssl), address.bytes.data(),
                                  address.version == 4 ? 4 : 16);
    } else {
        SSL_set_tlsext_host_name(ssl, host.c_str());
        SSL_set1_host(ssl, host.c_str());
    }
}
