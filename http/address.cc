#include "http/address.h"

#include "text/text.h"

#include <cstdint>

namespace {

// One part of an inet_addr address from at on, in its base; at ends after
// it. False without a digit, on a digit outside the base, or past 32 bits.
bool number_part(const std::string& text, std::size_t& at, std::uint64_t& value)
{
    int base = 10;
    if (at < text.size() && text[at] == '0') {
        base = 8;
        if (at + 1 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
            base = 16;
            at += 2;
        }
    }
    std::size_t start = at;
    value = 0;
    for (; at < text.size() && text[at] != '.'; ++at) {
        int digit = hex_value(text[at]);
        if (digit < 0 || digit >= base)
            return false;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFu)
            return false;
    }
    return at > start;
}

// Four decimal parts of 0 to 255 without leading zeros, as the tail of an
// IPv6 address is written.
bool strict_dotted_quad(const std::string& text, unsigned char* into)
{
    std::size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && (at >= text.size() || text[at++] != '.'))
            return false;
        std::size_t start = at;
        unsigned value = 0;
        while (at < text.size() && at - start < 4 && text[at] >= '0' && text[at] <= '9')
            value = value * 10 + static_cast<unsigned>(text[at++] - '0');
        std::size_t digits = at - start;
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[start] == '0'))
            return false;
        into[part] = static_cast<unsigned char>(value);
    }
    return at == text.size();
}

} // namespace

bool ipv4_address(const std::string& text, ip_address& address)
{
    std::uint64_t parts[4];
    int count = 0;
    std::size_t at = 0;
    for (;;) {
        if (count == 4 || !number_part(text, at, parts[count]))
            return false;
        ++count;
        if (at == text.size())
            break;
        ++at; // the dot; one at the very end leaves an empty part
    }
    // Every part but the last is one byte; the last fills what is left.
    std::uint64_t value = 0;
    for (int i = 0; i < count - 1; ++i) {
        if (parts[i] > 0xFF)
            return false;
        value |= parts[i] << (24 - 8 * i);
    }
    std::uint64_t last = parts[count - 1];
    if (last > (0xFFFFFFFFu >> (8 * (count - 1))))
        return false;
    value |= last;
    address = ip_address();
    for (int i = 0; i < 4; ++i)
        address.bytes[static_cast<std::size_t>(i)] =
            static_cast<unsigned char>(value >> (24 - 8 * i));
    return true;
}

bool ipv6_address(const std::string& text, ip_address& address)
{
    ip_address found;
    found.version = 6;
    // 16-bit groups written so far, and where "::" stands, if it does.
    int groups = 0, gap = -1;
    std::size_t at = 0;
    if (text.compare(0, 2, "::") == 0) {
        gap = 0;
        at = 2;
    }
    while (at < text.size()) {
        std::size_t start = at;
        unsigned value = 0;
        while (at < text.size() && at - start < 5 && hex_value(text[at]) >= 0)
            value = value * 16 + static_cast<unsigned>(hex_value(text[at++]));
        if (at < text.size() && text[at] == '.') {
            if (groups > 6 ||
                !strict_dotted_quad(text.substr(start), &found.bytes[static_cast<std::size_t>(2 * groups)]))
                return false;
            groups += 2;
            break;
        }
        if (at == start || at - start > 4 || groups == 8)
            return false;
        found.bytes[static_cast<std::size_t>(2 * groups)] = static_cast<unsigned char>(value >> 8);
        found.bytes[static_cast<std::size_t>(2 * groups + 1)] = static_cast<unsigned char>(value);
        ++groups;
        if (at == text.size())
            break;
        // A single ":" goes on to the next group, which must come.
        if (text[at] != ':' || ++at == text.size())
            return false;
        if (text[at] == ':') {
            if (gap >= 0)
                return false;
            gap = groups;
            ++at;
        }
    }
    // "::" stands for one zero group at least.
    if (gap < 0 ? groups != 8 : groups > 7)
        return false;
    if (gap >= 0) {
        // The groups after the gap move to the end; the gap is zeros.
        int moved = groups - gap;
        for (int i = moved - 1; i >= 0; --i) {
            std::size_t from = static_cast<std::size_t>(2 * (gap + i));
            std::size_t to = static_cast<std::size_t>(2 * (8 - moved + i));
            found.bytes[to] = found.bytes[from];
            found.bytes[to + 1] = found.bytes[from + 1];
            if (from != to)
                found.bytes[from] = found.bytes[from + 1] = 0;
        }
    }
    address = found;
    return true;
}

bool host_address(const std::string& host, ip_address& address)
{
    return ipv4_address(host, address) || ipv6_address(host, address);
}
