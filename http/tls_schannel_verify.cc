// The server's certificate under Schannel, checked here rather than by
// Schannel, so that the CA file's roots count and the failures are told
// apart as OpenSSL tells them.
#include "http/tls_schannel_verify.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "http/ca_file.h"
#include "http/cert_name.h"
#include "http/deadline.h"

namespace {

// The host against the names of the certificate's subjectAltName; one
// without that extension names no host.
bool certificate_names(PCCERT_CONTEXT cert, const std::string& host)
{
    PCERT_EXTENSION extension = CertFindExtension(
        szOID_SUBJECT_ALT_NAME2, cert->pCertInfo->cExtension, cert->pCertInfo->rgExtension);
    // Read from the extension's own bytes: the decoded form of the system
    // ends a name at a NUL, and "a.test\0.evil.test" would read "a.test".
    cert_alt_names names;
    return extension && read_alt_names(extension->Value.pbData, extension->Value.cbData, names) &&
           names_host(names, host);
}

bool same_certificate(PCCERT_CONTEXT a, PCCERT_CONTEXT b)
{
    return a->cbCertEncoded == b->cbCertEncoded &&
           std::memcmp(a->pbCertEncoded, b->pbCertEncoded, a->cbCertEncoded) == 0;
}

// True when root is one of the CA file's certificates.
bool root_from_file(HCERTSTORE roots, PCCERT_CONTEXT root)
{
    if (!roots)
        return false;
    bool found = false;
    for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(roots, nullptr); c;
         c = CertEnumCertificatesInStore(roots, c))
        found = found || same_certificate(c, root);
    return found;
}

// The issuer of the last certificate of a chain that ends before a root,
// as one line with the most particular part first: "CN=Test Intermediate".
std::string issuer_name(PCCERT_CONTEXT last)
{
    const DWORD format = CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG;
    DWORD size = CertNameToStrA(X509_ASN_ENCODING, &last->pCertInfo->Issuer, format, nullptr, 0);
    if (size <= 1)
        return "";
    std::string name(size, '\0');
    size = CertNameToStrA(X509_ASN_ENCODING, &last->pCertInfo->Issuer, format, &name[0], size);
    name.resize(size > 0 ? size - 1 : 0);
    return name;
}

} // namespace

tls_status verify_server(CtxtHandle& context, HCERTSTORE roots, const std::string& host,
                         request_deadline deadline, std::string& missing_issuer)
{
    PCCERT_CONTEXT cert = nullptr;
    if (QueryContextAttributesA(&context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert) != SEC_E_OK ||
        !cert)
        return tls_not_trusted;
    // The chain may go through what the server sent and the file's roots.
    HCERTSTORE extra = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
    CertAddStoreToCollection(extra, cert->hCertStore, 0, 0);
    if (roots)
        CertAddStoreToCollection(extra, roots, 0, 0);
    LPSTR server_auth = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
    CERT_CHAIN_PARA para;
    std::memset(&para, 0, sizeof para);
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = &server_auth;
    // Each fetch of an issuer's certificate ends with the request; at least
    // a millisecond, as zero would ask for the system's own, longer timeouts.
    para.dwUrlRetrievalTimeout = static_cast<DWORD>(std::max(1, ms_left(deadline)));
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    tls_status status = tls_not_trusted;
    if (CertGetCertificateChain(nullptr, cert, nullptr, extra, &para, 0, nullptr, &chain) &&
        chain->cChain > 0 && chain->rgpChain[0]->cElement > 0) {
        DWORD errors = chain->TrustStatus.dwErrorStatus;
        const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
        PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
        // Dates are judged after the chain and the name.
        DWORD chain_errors = errors & ~(CERT_TRUST_IS_NOT_TIME_VALID |
                                        CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                                        CERT_TRUST_IS_OFFLINE_REVOCATION);
        bool trusted = chain_errors == CERT_TRUST_NO_ERROR ||
                       (chain_errors == CERT_TRUST_IS_UNTRUSTED_ROOT && root_from_file(roots, root));
        if (errors & CERT_TRUST_IS_PARTIAL_CHAIN) {
            status = tls_missing_issuer;
            missing_issuer = issuer_name(root);
        } else if (!trusted) {
            status = tls_not_trusted;
        } else if (!certificate_names(cert, host)) {
            status = tls_wrong_host;
        } else if ((errors & CERT_TRUST_IS_NOT_TIME_VALID) ||
                   CertVerifyTimeValidity(nullptr, cert->pCertInfo) != 0) {
            status = tls_expired;
        } else {
            status = tls_done;
        }
    }
    if (chain)
        CertFreeCertificateChain(chain);
    CertCloseStore(extra, 0);
    CertFreeCertificateContext(cert);
    return status;
}

int load_pem_certificates(const std::string& pem, HCERTSTORE store)
{
    int added = 0;
    for (std::string_view block : pem_certificates(pem)) {
        DWORD size = 0;
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                  CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
            continue;
        std::vector<BYTE> der(size);
        if (CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                 CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr) &&
            CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                             CERT_STORE_ADD_ALWAYS, nullptr))
            ++added;
    }
    return added;
}
