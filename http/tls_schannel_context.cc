#include "http/tls.h"
#include "http/tls_schannel_context.h"

#include <cstring>

#include "http/ca_file.h"

tls_context::~tls_context()
{
    if (have_credentials)
        FreeCredentialsHandle(&credentials);
    if (roots)
        CertCloseStore(roots, 0);
}

std::shared_ptr<tls_context> tls_new_context(const std::string& ca_file, std::string& error)
{
    std::shared_ptr<tls_context> context = std::make_shared<tls_context>();
    if (ca_file.empty())
        return context;
    std::string pem, reason;
    if (read_ca_file(ca_file, pem, reason)) {
        context->roots = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
        if (context->roots && load_pem_certificates(pem, context->roots) > 0)
            return context;
    }
    error = ca_file_error(ca_file, reason);
    return nullptr;
}

bool tls_ready_credentials(tls_context& context)
{
    if (context.have_credentials)
        return true;
    SCHANNEL_CRED cred;
    std::memset(&cred, 0, sizeof cred);
    cred.dwVersion = SCHANNEL_CRED_VERSION;
    // The server is checked here, after the handshake and before any byte
    // of the request, against the system's roots and the file's.
    cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    // TLS 1.2 and 1.3; a system that cannot offer 1.3 this way refuses the
    // pair, and gets 1.2 alone.
    TimeStamp expiry;
    for (DWORD protocols : {DWORD(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT),
                            DWORD(SP_PROT_TLS1_2_CLIENT)}) {
        cred.grbitEnabledProtocols = protocols;
        context.have_credentials =
            context.have_credentials ||
            AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND,
                                      nullptr, &cred, nullptr, nullptr, &context.credentials,
                                      &expiry) == SEC_E_OK;
    }
    return context.have_credentials;
}

void tls_add_issuer(tls_context&, const std::string&, const std::string&)
{
    // Never called: tls_connect gives out no address to fetch, the chain
    // engine fetching missing issuers itself.
}
