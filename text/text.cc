#include "text/text.h"

#include <cstdint>

std::vector<std::string> split(const std::string& delimiter, const std::string& text)
{
    std::vector<std::string> pieces;
    // An empty delimiter occurs nowhere that could cut.
    if (delimiter.empty()) {
        if (!text.empty())
            pieces.push_back(text);
        return pieces;
    }
    std::string::size_type position = 0;
    while (position < text.size()) {
        std::string::size_type match = text.find(delimiter, position);
        if (match == std::string::npos)
            match = text.size();
        pieces.push_back(text.substr(position, match - position));
        position = match + delimiter.size();
    }
    return pieces;
}

std::string replace_all(const std::string& text, const std::string& from, const std::string& to)
{
    // An empty pattern would match everywhere without moving on.
    if (from.empty())
        return text;
    // What follows the inserted text is the text as it was, so the result
    // is built in one pass instead of shifting its rest at each match.
    std::string result;
    std::string::size_type position = 0;
    for (;;) {
        std::string::size_type match = text.find(from, position);
        if (match == std::string::npos)
            return result.append(text, position, std::string::npos);
        result.append(text, position, match - position).append(to);
        position = match + from.size();
    }
}

std::int32_t to_int32(const std::string& text)
{
    std::string::size_type i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    const std::int64_t ceiling = std::int64_t(INT32_MAX) + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > ceiling)
            value = ceiling;
    }
    if (negative)
        return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(value > INT32_MAX ? INT32_MAX : value);
}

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
