// The certificate of an issuer that a server left out of its chain, from
// the http:// address the certificate that needs it names (Authority
// Information Access), as browsers fetch it to complete the chain.
#pragma once

#include <cstddef>
#include <string>

#include "http/byte_stream.h"
#include "http/http_client.h"

// More than any certificate: an answer past it is not taken.
const std::size_t issuer_limit = 64u << 10;

// GETs address on a connection of its own, through the lookups of asking,
// before deadline (that of the request that needs it). The body of a 200
// answer of at most issuer_limit bytes; empty when there is none, it is
// longer, or anything failed.
std::string fetch_issuer(const std::string& address, const http_client& asking,
                         request_deadline deadline);
