// The chunked transfer coding of HTTP/1.1 (RFC 9112, 7.1), undone.
#pragma once

#include <string>

// Replaces body with the data of its chunks. Sizes are hex digits in either
// case; chunk extensions and whatever follows the last chunk (trailers) are
// skipped, and a line may end in CR LF or LF alone. True once the last (zero
// size) chunk was reached. At the first byte that does not fit the framing,
// or at the end of a body cut short, decoding stops: the data bytes before
// it are kept and the return is false. A size larger than the rest of the
// body or than size_t can hold is such a fault.
bool decode_chunked(std::string& body);
