// The server's certificate under Schannel, checked here rather than by
// Schannel, so that the CA file's roots count and the failures are told
// apart as OpenSSL tells them.
#include "http/tls_schannel_verify.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "http/stream_socket.h"

namespace {

bool same_text_ignoring_case(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A DNS name of a certificate against the host: exact, or "*." standing for
// one whole leftmost label.
bool name_matches(const std::string& pattern, const std::string& host)
{
    if (pattern.compare(0, 2, "*.") != 0)
        return same_text_ignoring_case(pattern, host);
    std::string::size_type dot = host.find('.');
    return dot != std::string::npos && dot > 0 &&
           same_text_ignoring_case(pattern.substr(1), host.substr(dot));
}

std::string narrow(const wchar_t* wide)
{
    std::string text;
    for (; wide && *wide; ++wide)
        text += *wide < 0x80 ? static_cast<char>(*wide) : '?';
    return text;
}

// The host against the certificate's alternative names: DNS names for a
// name, IP addresses for a dotted address; without such names, a name
// against the common name.
bool certificate_names(PCCERT_CONTEXT cert, const std::string& host)
{
    in_addr address;
    bool by_address = dotted_ipv4(host, address);
    PCERT_EXTENSION extension = CertFindExtension(
        szOID_SUBJECT_ALT_NAME2, cert->pCertInfo->cExtension, cert->pCertInfo->rgExtension);
    if (extension) {
        CERT_ALT_NAME_INFO* names = nullptr;
        DWORD size = 0;
        if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME,
                                 extension->Value.pbData, extension->Value.cbData,
                                 CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size))
            return false;
        bool found = false;
        for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
            const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
            if (by_address && entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS)
                found = entry.IPAddress.cbData == 4 &&
                        std::memcmp(entry.IPAddress.pbData, &address, 4) == 0;
            else if (!by_address && entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME)
                found = name_matches(narrow(entry.pwszDNSName), host);
        }
        LocalFree(names);
        return found;
    }
    if (by_address)
        return false;
    char common_name[256] = "";
    CertGetNameStringA(cert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME),
                       common_name, sizeof common_name);
    return name_matches(common_name, host);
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

} // namespace

tls_status verify_server(CtxtHandle& context, HCERTSTORE roots, const std::string& host)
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
        if (!trusted)
            status = tls_not_trusted;
        else if (!certificate_names(cert, host))
            status = tls_wrong_host;
        else if ((errors & CERT_TRUST_IS_NOT_TIME_VALID) ||
                 CertVerifyTimeValidity(nullptr, cert->pCertInfo) != 0)
            status = tls_expired;
        else
            status = tls_done;
    }
    if (chain)
        CertFreeCertificateChain(chain);
    CertCloseStore(extra, 0);
    CertFreeCertificateContext(cert);
    return status;
}

int load_pem_certificates(const std::string& file, HCERTSTORE store)
{
    std::ifstream in(file.c_str(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string pem = text.str();
    const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
    int added = 0;
    for (std::string::size_type at = pem.find(begin); at != std::string::npos;
         at = pem.find(begin, at + 1)) {
        std::string::size_type stop = pem.find(end, at);
        if (stop == std::string::npos)
            break;
        std::string block = pem.substr(at, stop + end.size() - at);
        DWORD size = 0;
        if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                  CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
            continue;
        std::vector<BYTE> der(size);
        if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                 CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr) &&
            CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                             CERT_STORE_ADD_USE_EXISTING, nullptr))
            ++added;
    }
    return added;
}

