#include "http/percent.h"

#include <cstdio>

namespace {

bool is_letter_or_digit(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

std::string url_encode(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (is_letter_or_digit(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string url_decode(const std::string& text)
{
    std::string out;
    std::string::size_type i = 0;
    while (i < text.size()) {
        if (text[i] != '%') {
            out += text[i++];
            continue;
        }
        // An escape cut short by the end of the text is kept as it stands.
        if (i + 2 >= text.size()) {
            out.append(text, i, std::string::npos);
            break;
        }
        // The two bytes alone go through the "%02x" conversion, so it can
        // never read past them; when they hold no number no byte is added.
        char pair[3] = {text[i + 1], text[i + 2], '\0'};
        unsigned int value;
        if (std::sscanf(pair, "%02x", &value) == 1)
            out += static_cast<char>(value & 0xFF);
        i += 3;
    }
    return out;
}
