// The Schannel side of a TLS context: the roots of the CA file and the
// credentials handle (tls_schannel_context.cc), shared by every client of a
// run.
#pragma once

#include "http/tls_schannel_verify.h"

// Schannel keeps the sessions itself, per credentials handle and target
// name: the handle lives as long as the context, and every connection to a
// host names it the same way, so the next connection to it resumes its
// session.
struct tls_context {
    // Acquired at the first handshake, so that a run over plain HTTP never
    // starts the security package.
    CredHandle credentials;
    bool have_credentials = false;
    // The roots of the CA file, parsed once when the context is made; null
    // without one.
    HCERTSTORE roots = nullptr;

    ~tls_context();
};

// Acquires the credentials at the first call; false when the security
// package cannot start.
bool tls_ready_credentials(tls_context& context);
