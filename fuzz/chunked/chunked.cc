// decode_chunked against a reference written for plainness, not speed: it
// cuts the body into lines and pieces with substr and builds a new string.
// Both must agree on every input, in the data and in the return; and the
// body fed to the decoder in small pieces must give what it gives whole.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/support/peer.h"
#include "http/chunked.h"
#include "tests/support/chunked_body.h"

namespace {

bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The line starting at from without its LF (and a CR before the LF), and
// where the next line starts. False when no LF comes.
bool next_line(const std::string& body, std::size_t from, std::string& line, std::size_t& next)
{
    std::size_t lf = body.find('\n', from);
    if (lf == std::string::npos)
        return false;
    line = body.substr(from, lf - from);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    next = lf + 1;
    return true;
}

// The size's digits without their leading zeros: more of them than size_t
// holds in hex is an overflow, without any arithmetic that could wrap.
bool parse_size(const std::string& digits, std::size_t& size)
{
    std::string significant = digits.substr(digits.find_first_not_of('0') == std::string::npos
                                                ? digits.size()
                                                : digits.find_first_not_of('0'));
    if (significant.size() > 2 * sizeof(std::size_t))
        return false;
    size = significant.empty() ? 0 : std::stoull(significant, nullptr, 16);
    return true;
}

bool reference_decode(const std::string& body, std::string& data)
{
    data.clear();
    std::size_t at = 0;
    for (;;) {
        std::string line;
        if (!next_line(body, at, line, at))
            return false;
        std::size_t digits = 0;
        while (digits < line.size() && is_hex(line[digits]))
            ++digits;
        std::string after = line.substr(digits);
        std::size_t blanks = after.find_first_not_of(" \t");
        bool extension_ok = blanks == std::string::npos || after[blanks] == ';';
        std::size_t size;
        if (digits == 0 || !extension_ok || !parse_size(line.substr(0, digits), size))
            return false;
        if (size == 0)
            return true;
        std::string piece = body.substr(at, size);
        data += piece;
        at += piece.size();
        if (piece.size() < size)
            return false;
        if (body.compare(at, 2, "\r\n") == 0)
            at += 2;
        else if (body.compare(at, 1, "\n") == 0)
            at += 1;
        else
            return false;
    }
}

// The body given to the decoder piece by piece, as a connection brings it.
bool decode_in_pieces(const std::string& body, std::size_t piece, std::string& data)
{
    chunked_decoder decoder;
    std::string copy = body;
    data.clear();
    for (std::size_t at = 0; at < copy.size(); at += piece) {
        std::size_t size = std::min(piece, copy.size() - at), kept = 0, read = 0;
        chunked_outcome outcome =
            decode_chunked_piece(decoder, &copy[at], size, SIZE_MAX, kept, read);
        data.append(copy, at, kept);
        if (read > size || kept > read)
            fail("the decoder took more than it was given");
        if (outcome != chunked_more)
            return outcome == chunked_last;
        if (read != size)
            fail("the decoder wants more without taking every byte");
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string decoded = input;
    bool complete = decode_chunked(decoded);
    std::string expected;
    bool expected_complete = reference_decode(input, expected);
    if (complete != expected_complete)
        fail("decode_chunked and the reference disagree on reaching the last chunk");
    if (decoded != expected)
        fail("decode_chunked and the reference decode different data");
    if (decoded.size() > input.size())
        fail("decoding made the body longer");
    if (!decoded.empty()) {
        // Given room for half the data, the decoder keeps that half and
        // stops right after it, whatever comes later.
        std::string copy = input;
        chunked_decoder decoder;
        std::size_t room = decoded.size() / 2, kept = 0, read = 0;
        chunked_outcome outcome =
            decode_chunked_piece(decoder, &copy[0], copy.size(), room, kept, read);
        if (outcome != chunked_full || kept != room || copy.compare(0, kept, decoded, 0, room) != 0)
            fail("given room for part of the data, the decoder did not stop there");
    }
    for (std::size_t piece : {std::size_t(1), std::size_t(3)}) {
        std::string data;
        if (decode_in_pieces(input, piece, data) != complete || data != decoded)
            fail("decoded in pieces, the body differs from the whole");
    }
    return 0;
}
