// Checking the server's certificate after a Schannel handshake, and the
// roots of a CA file (tls_schannel.cc).
#pragma once

#define SECURITY_WIN32
// SCH_CREDENTIALS, the credentials that can offer TLS 1.3, and its
// TLS_PARAMETERS (which name strings as UNICODE_STRING, from subauth.h).
#define SCHANNEL_USE_BLACKLISTS
// The chain's parameters with the time allowed to fetch an issuer.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <subauth.h>
#include <wincrypt.h>
#include <schannel.h>
#include <security.h>

#include <string>

#include "http/tls.h"

// The certificate of the handshake in context, checked as OpenSSL checks
// it: the chain (to a root of the system or one of roots, which may be
// null), then the name or address of host, then the dates. An issuer the
// server did not send is fetched from the address its certificate names
// (Authority Information Access), each fetch within what is left of the
// deadline; with tls_missing_issuer, missing_issuer names the issuer that
// could not be had.
tls_status verify_server(CtxtHandle& context, HCERTSTORE roots, const std::string& host,
                         request_deadline deadline, std::string& missing_issuer);

// Adds the certificates of PEM text to store; gives how many. A file that
// names a root twice adds it twice: looking for it first would make adding
// a large bundle take time square in its size.
int load_pem_certificates(const std::string& pem, HCERTSTORE store);
