// Checking the server's certificate after a Schannel handshake, and the
// roots of a CA file (tls_schannel.cc).
#pragma once

#define SECURITY_WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>
#include <schannel.h>
#include <security.h>

#include <string>

#include "http/tls.h"

// The certificate of the handshake in context, checked as OpenSSL checks
// it: the chain (to a root of the system or one of roots, which may be
// null), then the name or dotted address of host, then the dates.
tls_status verify_server(CtxtHandle& context, HCERTSTORE roots, const std::string& host);

// Adds the certificates of PEM text to store; gives how many. A file that
// names a root twice adds it twice: looking for it first would make adding
// a large bundle take time square in its size.
int load_pem_certificates(const std::string& pem, HCERTSTORE store);
