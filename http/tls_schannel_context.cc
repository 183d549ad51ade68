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

namespace {

// The server is checked here, after the handshake and before any byte of
// the request, against the system's roots and the file's.
const DWORD credential_flags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;

// TLS 1.2 and 1.3, as the system allows: SCH_CREDENTIALS names what is
// refused rather than what is offered, so a later version is offered once
// the system has it.
bool acquire_recent(CredHandle& handle)
{
    TLS_PARAMETERS parameters;
    std::memset(&parameters, 0, sizeof parameters);
    parameters.grbitDisabledProtocols = SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT |
                                        SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT;
    SCH_CREDENTIALS cred;
    std::memset(&cred, 0, sizeof cred);
    cred.dwVersion = SCH_CREDENTIALS_VERSION;
    cred.dwFlags = credential_flags;
    cred.cTlsParameters = 1;
    cred.pTlsParameters = &parameters;
    TimeStamp expiry;
    if (AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND,
                                  nullptr, &cred, nullptr, nullptr, &handle, &expiry) != SEC_E_OK)
        return false;
    // A security package that takes the structure but not its parameters
    // (Wine's offers TLS 1.0 and 1.1 with it) is given the older kind.
    SecPkgCred_SupportedProtocols enabled;
    std::memset(&enabled, 0, sizeof enabled);
    if (QueryCredentialsAttributesA(&handle, SECPKG_ATTR_SUPPORTED_PROTOCOLS, &enabled) == SEC_E_OK &&
        (enabled.grbitProtocol & parameters.grbitDisabledProtocols) != 0) {
        FreeCredentialsHandle(&handle);
        return false;
    }
    return true;
}

// TLS 1.2 alone, in the credentials every system knows.
bool acquire_older(CredHandle& handle)
{
    SCHANNEL_CRED cred;
    std::memset(&cred, 0, sizeof cred);
    cred.dwVersion = SCHANNEL_CRED_VERSION;
    cred.dwFlags = credential_flags;
    cred.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    TimeStamp expiry;
    return AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A),
                                     SECPKG_CRED_OUTBOUND, nullptr, &cred, nullptr, nullptr,
                                     &handle, &expiry) == SEC_E_OK;
}

} // namespace

bool tls_ready_credentials(tls_context& context)
{
    if (context.have_credentials)
        return true;
    // A system before Windows 10 1809 does not know SCH_CREDENTIALS and
    // refuses it (SEC_E_UNKNOWN_CREDENTIALS or SEC_E_NOT_SUPPORTED): it gets
    // the older kind.
    context.have_credentials = acquire_recent(context.credentials) || acquire_older(context.credentials);
    return context.have_credentials;
}

void tls_add_issuer(tls_context&, const std::string&, const std::string&)
{
    // Never called: tls_connect gives out no address to fetch, the chain
    // engine fetching missing issuers itself.
}
