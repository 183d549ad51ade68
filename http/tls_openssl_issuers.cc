// Chains completed as browsers complete them: a server that sends its
// certificate without the intermediate that signed it still verifies when
// the certificate names where that intermediate can be had and it was
// fetched (secure_connection.cc). What was fetched is offered to each
// chain among the certificates the server sent, which the library takes as
// intermediates alone: a fetched certificate can never be a root.
#include "http/tls.h"
#include "http/tls_openssl_context.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "http/ca_file.h"

namespace {

// Longer than any address a CA writes in a certificate.
const std::size_t address_limit = 2048;

// The name on one line, most specific part first, as RFC 4514 orders it
// and Windows writes it ("CN=R3, O=Let's Encrypt, C=US"). Control bytes are
// escaped: the name comes from the server and ends on a cause line.
std::string one_line(const X509_NAME* name)
{
    BIO* out = BIO_new(BIO_s_mem());
    if (!out)
        return "";
    const unsigned long flags = (ASN1_STRFLGS_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) |
                                XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_DN_REV | XN_FLAG_FN_SN |
                                XN_FLAG_DUMP_UNKNOWN_FIELDS;
    X509_NAME_print_ex(out, name, 0, flags);
    char* text = nullptr;
    long size = BIO_get_mem_data(out, &text);
    std::string line = size > 0 ? std::string(text, static_cast<std::size_t>(size)) : "";
    BIO_free(out);
    return line;
}

// An address that can go on a request line as it is: http:// (an https://
// one would need a chain verified in turn, and could lead back here), no
// space or control byte.
bool fetchable(const std::string& address)
{
    const std::string scheme = "http://";
    if (address.size() <= scheme.size() || address.size() > address_limit)
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if ((address[i] | 0x20) != scheme[i])
            return false;
    for (char c : address)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return false;
    return true;
}

// The issuer of the certificate whose issuer is lacking, and where that
// certificate says the issuer's can be had.
void note_lacked(X509_STORE_CTX* store, tls_lacked_issuer& lacked)
{
    X509* cert = X509_STORE_CTX_get_current_cert(store);
    if (!cert)
        return;
    lacked.lacked = true;
    lacked.name = one_line(X509_get_issuer_name(cert));
    AUTHORITY_INFO_ACCESS* access = static_cast<AUTHORITY_INFO_ACCESS*>(
        X509_get_ext_d2i(cert, NID_info_access, nullptr, nullptr));
    for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(access); ++i) {
        ACCESS_DESCRIPTION* where = sk_ACCESS_DESCRIPTION_value(access, i);
        if (OBJ_obj2nid(where->method) != NID_ad_ca_issuers || where->location->type != GEN_URI ||
            !lacked.address.empty())
            continue;
        const ASN1_IA5STRING* uri = where->location->d.uniformResourceIdentifier;
        std::string address(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                            static_cast<std::size_t>(ASN1_STRING_length(uri)));
        if (fetchable(address))
            lacked.address = address;
    }
    AUTHORITY_INFO_ACCESS_free(access);
}

// The one certificate of fetched: DER, as the address usually serves it,
// or the first of PEM text.
X509* certificate_of(const std::string& fetched)
{
    const unsigned char* at = reinterpret_cast<const unsigned char*>(fetched.data());
    X509* cert = d2i_X509(nullptr, &at, static_cast<long>(fetched.size()));
    // DER is the certificate and nothing after it.
    if (cert && at != reinterpret_cast<const unsigned char*>(fetched.data()) + fetched.size()) {
        X509_free(cert);
        cert = nullptr;
    }
    std::vector<std::string_view> blocks = cert ? std::vector<std::string_view>() : pem_certificates(fetched);
    if (!blocks.empty()) {
        BIO* in = BIO_new_mem_buf(blocks[0].data(), static_cast<int>(blocks[0].size()));
        cert = in ? PEM_read_bio_X509(in, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(in);
    }
    ERR_clear_error();
    return cert;
}

} // namespace

int tls_verify_chain(X509_STORE_CTX* store, void* context_data)
{
    tls_context& context = *static_cast<tls_context*>(context_data);
    STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(store);
    STACK_OF(X509)* completed = nullptr;
    if (!context.issuers.empty()) {
        // After the server's own, which the library tries first.
        completed = sent ? sk_X509_dup(sent) : sk_X509_new_null();
        for (std::size_t i = 0; completed && i < context.issuers.size(); ++i)
            sk_X509_push(completed, context.issuers[i]);
        if (completed)
            X509_STORE_CTX_set0_untrusted(store, completed);
    }
    int verified = X509_verify_cert(store);
    if (verified <= 0) {
        SSL* ssl = static_cast<SSL*>(
            X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        tls_lacked_issuer* lacked =
            ssl ? static_cast<tls_lacked_issuer*>(SSL_get_app_data(ssl)) : nullptr;
        switch (X509_STORE_CTX_get_error(store)) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            if (lacked)
                note_lacked(store, *lacked);
            break;
        default:
            break;
        }
    }
    if (completed) {
        X509_STORE_CTX_set0_untrusted(store, sent);
        sk_X509_free(completed);
    }
    return verified;
}

void tls_add_issuer(tls_context& context, const std::string& address, const std::string& fetched)
{
    context.issuer_addresses.insert(address);
    if (X509* cert = certificate_of(fetched))
        context.issuers.push_back(cert);
}
