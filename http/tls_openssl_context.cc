#include "http/tls.h"
#include "http/tls_openssl_context.h"

#include <cstdlib>
#include <memory>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "http/address.h"
#include "http/ca_file.h"

namespace {

// The certificates of pem added to store; how many were.
int add_certificates(X509_STORE* store, const std::string& pem)
{
    int added = 0;
    for (std::string_view block : pem_certificates(pem)) {
        BIO* in = BIO_new_mem_buf(block.data(), static_cast<int>(block.size()));
        X509* cert = in ? PEM_read_bio_X509(in, nullptr, nullptr, nullptr) : nullptr;
        added += cert && X509_STORE_add_cert(store, cert) == 1;
        X509_free(cert);
        BIO_free(in);
    }
    ERR_clear_error();
    return added;
}

// The lookup of the system's bundle file: it reads the file whole the first
// time a chain needs a root that neither the store nor the hashed folder
// holds, and never before. Most runs verify from a root of the folder or of
// the CA file, and the bundle's 150 or so roots, read at start, would be
// held for the whole run (about 1 MB). The file is read as a CA file is:
// a regular file of 4 MiB at most, so that SSL_CERT_FILE naming a FIFO or
// a huge file cannot hold or swell the handshake. Its data is the file's
// path until the file is read; a run verifies one chain at a time, so no
// lock guards it.
int bundle_by_subject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                      X509_OBJECT* ret)
{
    std::string* file = static_cast<std::string*>(X509_LOOKUP_get_method_data(lookup));
    if (!file || type != X509_LU_X509)
        return 0;
    X509_LOOKUP_set_method_data(lookup, nullptr);
    X509_STORE* store = X509_LOOKUP_get_store(lookup);
    std::string pem, reason;
    if (read_ca_file(*file, pem, reason))
        add_certificates(store, pem);
    delete file;
    X509_STORE_lock(store);
    X509* root = X509_OBJECT_get0_X509(
        X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), type, name));
    int found = root && X509_OBJECT_set1_X509(ret, root);
    X509_STORE_unlock(store);
    // The caller takes a reference of its own, as from the library's lookups.
    if (found)
        X509_free(root);
    return found;
}

void bundle_free(X509_LOOKUP* lookup)
{
    delete static_cast<std::string*>(X509_LOOKUP_get_method_data(lookup));
}

X509_LOOKUP_METHOD* bundle_method()
{
    static const std::unique_ptr<X509_LOOKUP_METHOD, void (*)(X509_LOOKUP_METHOD*)> method(
        [] {
            X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("system bundle, read when needed");
            if (made) {
                X509_LOOKUP_meth_set_get_by_subject(made, bundle_by_subject);
                X509_LOOKUP_meth_set_free(made, bundle_free);
            }
            return made;
        }(),
        X509_LOOKUP_meth_free);
    return method.get();
}

// The system's roots, where OpenSSL's defaults find them (SSL_CERT_DIR and
// SSL_CERT_FILE, else the hashed folder and the bundle file of the
// library's build), each read only when a chain needs it: from the hashed
// folder the one root named, from the bundle all of them at once.
void add_system_roots(X509_STORE* store)
{
    X509_LOOKUP* folder = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    if (folder)
        X509_LOOKUP_add_dir(folder, nullptr, X509_FILETYPE_DEFAULT);
    const char* named = std::getenv(X509_get_default_cert_file_env());
    X509_LOOKUP_METHOD* method = bundle_method();
    X509_LOOKUP* bundle = method ? X509_STORE_add_lookup(store, method) : nullptr;
    if (bundle)
        X509_LOOKUP_set_method_data(
            bundle, new std::string(named ? named : X509_get_default_cert_file()));
    ERR_clear_error();
}

// The certificates of pem and the lookups of the system's roots in a new
// store; null when pem holds none.
X509_STORE* store_of(const std::string& pem)
{
    X509_STORE* store = X509_STORE_new();
    if (store)
        add_system_roots(store);
    int added = store ? add_certificates(store, pem) : 0;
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
        add_system_roots(SSL_CTX_get_cert_store(ctx));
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
