/*
 * Converts between raw bytes and %xx escapes: percent_encode writes every byte that is not a
 * letter or digit as three characters, and percent_decode reverses escapes in either hex case.
 */
#include "sandbox/percent.h"

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool percent_decode(const std::string& text, std::string& decoded)
{
    decoded.clear();
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // A "%" with fewer than two characters after it, as in a trailing "%" or "%a", fails the
        // whole decode.
        if (text.size() - i < 3)
            return false;
        int high = hex_value(text[i + 1]);
        int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        // Any byte from 0 to 255 may result, NUL included: "%2F" gives "/".
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

std::string percent_encode(const std::string& text, bool upper_case)
{
    const char* digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high and low nibbles index the digit table, so "/" (0x2F) becomes "%2F" in upper
            // case or "%2f" in lower case.
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}
