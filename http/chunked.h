// The chunked transfer coding of HTTP/1.1 (RFC 9112, 7.1), undone as the
// bytes come, in place.
#pragma once

#include <cstddef>

// Where the decoding stands between two pieces of a body.
struct chunked_decoder {
    int state = 0;
    // The size being read, then the data bytes of the chunk still to come.
    std::size_t size = 0;
};

enum chunked_outcome {
    chunked_more,  // every byte taken; the last chunk has not come yet
    chunked_last,  // the last (zero size) chunk's line came; what follows is not taken
    chunked_fault, // a byte that does not fit the framing; what follows is not taken
    chunked_full,  // room data bytes kept; what follows is not taken
};

// Decodes the next size bytes of a body at piece: the data bytes of its
// chunks move to the front of piece and kept says how many there are; read
// says how many bytes were taken (all but after the last chunk, a fault or
// the data byte that filled room). Stopping at room, not after the piece,
// makes where a bounded body ends independent of how its bytes came. Sizes
// are hex digits in either case; chunk extensions are skipped, and a line
// may end in CR LF or LF alone. The last chunk ends the body: its trailers
// are not read. A size larger than size_t can hold is a fault.
chunked_outcome decode_chunked_piece(chunked_decoder& decoder, char* piece, std::size_t size,
                                     std::size_t room, std::size_t& kept, std::size_t& read);
