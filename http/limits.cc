/*
 * Sets the request bounds from build macros: 60 seconds and 16 MiB unless a build defines others.
 */
#include "http/limits.h"

#ifndef NETWORK_TIMEOUT_SECONDS
#define NETWORK_TIMEOUT_SECONDS 60
#endif
#ifndef BODY_LIMIT_BYTES
#define BODY_LIMIT_BYTES (16 * 1024 * 1024)
#endif

int network_timeout_ms = NETWORK_TIMEOUT_SECONDS * 1000;
std::size_t body_limit_bytes = BODY_LIMIT_BYTES;
