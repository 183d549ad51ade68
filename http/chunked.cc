#include "http/chunked.h"

#include "text/text.h"

#include <cstdint>
#include <cstring>

namespace {

enum {
    in_size,       // the size's first digit
    in_digits,     // more digits, or what ends them
    in_blanks,     // blanks after the size, before an extension or the line end
    in_extension,  // anything up to the LF
    in_size_cr,    // a CR that must be the line's end
    in_data,       // size data bytes left
    after_data,    // the CR LF or LF that ends the data
    after_data_cr, // the LF after the data's CR
};

// Adds a digit to the size; false when size_t cannot hold the result.
bool add_digit(std::size_t& size, int digit)
{
    const std::size_t d = static_cast<std::size_t>(digit);
    if (size > (SIZE_MAX - d) / 16)
        return false;
    size = size * 16 + d;
    return true;
}

} // namespace

chunked_outcome decode_chunked_piece(chunked_decoder& decoder, char* piece, std::size_t size,
                                     std::size_t room, std::size_t& kept, std::size_t& read)
{
    // Every data byte comes after its size line, so the data always moves
    // towards the front and the decoding can be done in place.
    read = 0;
    kept = 0;
    while (read < size) {
        if (decoder.state == in_data) {
            if (kept == room)
                return chunked_full;
            std::size_t take = size - read < decoder.size ? size - read : decoder.size;
            if (take > room - kept)
                take = room - kept;
            std::memmove(piece + kept, piece + read, take);
            kept += take;
            read += take;
            decoder.size -= take;
            if (decoder.size == 0)
                decoder.state = after_data;
            if (kept == room)
                return chunked_full;
            continue;
        }
        const char b = piece[read++];
        int digit = hex_value(b);
        bool line_end = false;
        switch (decoder.state) {
        case in_size:
            if (digit < 0)
                return chunked_fault;
            decoder.size = static_cast<std::size_t>(digit);
            decoder.state = in_digits;
            break;
        case in_digits:
            if (digit >= 0) {
                if (!add_digit(decoder.size, digit))
                    return chunked_fault;
                break;
            }
            // The first byte after the digits.
            [[fallthrough]];
        case in_blanks:
            if (b == ' ' || b == '\t')
                decoder.state = in_blanks;
            else if (b == ';')
                decoder.state = in_extension;
            else if (b == '\r')
                decoder.state = in_size_cr;
            else if (b == '\n')
                line_end = true;
            else
                return chunked_fault;
            break;
        case in_extension:
            line_end = b == '\n';
            break;
        case in_size_cr:
            if (b != '\n')
                return chunked_fault;
            line_end = true;
            break;
        case after_data:
            if (b == '\r')
                decoder.state = after_data_cr;
            else if (b == '\n')
                decoder.state = in_size;
            else
                return chunked_fault;
            break;
        case after_data_cr:
            if (b != '\n')
                return chunked_fault;
            decoder.state = in_size;
            break;
        }
        if (line_end) {
            if (decoder.size == 0)
                return chunked_last;
            decoder.state = in_data;
        }
    }
    return chunked_more;
}
