/*
 * Decodes a whole chunked body in place with a single call to the piece decoder, then trims the
 * string to the bytes it kept.
 */
#include "tests/support/chunked_body.h"

#include <cstdint>

#include "http/chunked.h"

bool decode_chunked(std::string& body)
{
    chunked_decoder decoder;
    std::size_t kept = 0, read = 0;
    chunked_outcome outcome =
        decode_chunked_piece(decoder, &body[0], body.size(), SIZE_MAX, kept, read);
    body.resize(kept);
    return outcome == chunked_last;
}
