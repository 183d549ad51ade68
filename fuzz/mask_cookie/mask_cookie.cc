// The printed copy of a cookie string. A value runs from the first equals
// sign of a semicolon-separated piece up to the next semicolon, and a piece
// without an equals sign is secret whole; no byte of either may reach the
// output.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/support/peer.h"
#include "session/cookies.h"

namespace {

// The cookie as it must be printed: each piece up to its first equals sign
// and three asterisks, or three asterisks alone for a piece that has none
// or whose name is not printable ASCII of at most 256 bytes.
std::string masked_by_pieces(const std::string& cookie)
{
    std::string out;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type end = cookie.find(';', start);
        std::string piece = cookie.substr(start, end == std::string::npos ? end : end - start);
        std::string::size_type equals = piece.find('=');
        std::string name = piece.substr(0, equals);
        bool shown = equals != std::string::npos && name.size() <= 256 &&
                     std::all_of(name.begin(), name.end(),
                                 [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
        if (shown)
            out += name + "=***";
        else if (!piece.empty())
            out += "***";
        if (end == std::string::npos)
            return out;
        out += ';';
        start = end + 1;
    }
}

// The same cookie with every secret byte changed: the output must not move.
std::string other_values(const std::string& cookie)
{
    std::string changed = cookie;
    std::string::size_type start = 0;
    while (start <= changed.size()) {
        std::string::size_type end = changed.find(';', start);
        if (end == std::string::npos)
            end = changed.size();
        std::string::size_type equals = changed.find('=', start);
        for (std::string::size_type i = equals < end ? equals + 1 : start; i < end; ++i)
            changed[i] = changed[i] == 'v' ? 'w' : 'v';
        start = end + 1;
    }
    return changed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string cookie(reinterpret_cast<const char*>(data), size);
    std::string printed = mask_cookie(cookie);

    if (printed != masked_by_pieces(cookie))
        fail("a piece is not its name and three asterisks");
    if (mask_cookie(other_values(cookie)) != printed)
        fail("a value byte reaches the output");
    // Already masked text stays as it is.
    if (mask_cookie(printed) != printed)
        fail("masking twice changes the output");
    // Pieces are masked one by one: the output at a semicolon is the two
    // sides' outputs joined.
    std::string::size_type semicolon = cookie.find(';');
    if (semicolon != std::string::npos && printed != mask_cookie(cookie.substr(0, semicolon)) +
                                                         ";" +
                                                         mask_cookie(cookie.substr(semicolon + 1)))
        fail("masking does not start afresh after a semicolon");
    return 0;
}
