// The percent codec on any bytes: decoding never fails, and encoding is
// undone by decoding.
#include <cstdint>
#include <string>

#include "fuzz/support/peer.h"
#include "http/percent.h"

namespace {

// Only ASCII letters and digits count here: every other byte, including bytes above 0x7F, is
// expected to leave the encoder as a three-byte escape.
bool is_letter_or_digit(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Only lower-case hex digits are accepted, so an escape such as "%2F" fails the check below.
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);

    std::string decoded = url_decode(text);
    // Each escape gives one byte for three or none; the rest is copied.
    if (decoded.size() > text.size())
        fail("decoding made the text longer");
    if (text.find('%') == std::string::npos && decoded != text)
        fail("text without escapes changed");

    std::string encoded = url_encode(text);
    std::size_t others = 0;
    for (char c : text)
        others += !is_letter_or_digit(c);
    if (encoded.size() != text.size() + 2 * others)
        fail("encoding is not three bytes for each escaped one");
    for (std::string::size_type i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%') {
            // Two digits must follow the '%'; for "%2" at the end, i + 2 equals the size and the
            // escape is cut short.
            if (i + 2 >= encoded.size())
                fail("escape cut short");
            if (!is_lower_hex(encoded[i + 1]) || !is_lower_hex(encoded[i + 2]))
                fail("escape not in lower-case hex");
            // Skips both hex digits, which are then not checked again as plain bytes.
            i += 2;
        } else if (!is_letter_or_digit(encoded[i])) {
            fail("byte left unescaped");
        }
    }
    if (url_decode(encoded) != text)
        fail("decoding does not undo encoding");
    return 0;
}
