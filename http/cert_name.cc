#include "http/cert_name.h"

#include <cstring>

#include "http/address.h"

namespace {

// One DER element at the start of [at, end): its tag and its contents.
bool read_element(const unsigned char*& at, const unsigned char* end, unsigned char& tag,
                  const unsigned char*& contents, std::size_t& length)
{
    if (end - at < 2)
        return false;
    tag = at[0];
    std::size_t first = at[1];
    at += 2;
    if (first < 0x80) {
        length = first;
    } else {
        // The long form, in at most four bytes: no name is near 4 GiB.
        std::size_t bytes = first & 0x7f;
        if (bytes == 0 || bytes > 4 || static_cast<std::size_t>(end - at) < bytes)
            return false;
        length = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            length = length << 8 | *at++;
    }
    if (static_cast<std::size_t>(end - at) < length)
        return false;
    contents = at;
    at += length;
    return true;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(const char* a, const char* b, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

bool label_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The labels after a wildcard: two or more, none empty, each of letters,
// digits and hyphens, not beginning or ending with a hyphen.
bool wildcard_rest(const std::string& rest)
{
    std::size_t labels = 0;
    for (std::size_t start = 0; start <= rest.size();) {
        std::size_t dot = rest.find('.', start);
        std::size_t end = dot == std::string::npos ? rest.size() : dot;
        if (end == start || rest[start] == '-' || rest[end - 1] == '-')
            return false;
        for (std::size_t i = start; i < end; ++i)
            if (!label_character(rest[i]))
                return false;
        ++labels;
        start = end + 1;
    }
    return labels >= 2;
}

} // namespace

bool read_alt_names(const unsigned char* der, std::size_t size, cert_alt_names& names)
{
    const unsigned char* at = der;
    const unsigned char* end = der + size;
    unsigned char tag = 0;
    const unsigned char* contents = nullptr;
    std::size_t length = 0;
    // GeneralNames ::= SEQUENCE OF GeneralName, with nothing after it.
    if (!read_element(at, end, tag, contents, length) || tag != 0x30 || at != end)
        return false;
    at = contents;
    end = contents + length;
    while (at < end) {
        if (!read_element(at, end, tag, contents, length))
            return false;
        std::string value(reinterpret_cast<const char*>(contents), length);
        // dNSName [2] IA5String and iPAddress [7] OCTET STRING, both
        // implicit and so primitive.
        if (tag == 0x82)
            names.dns_names.push_back(value);
        else if (tag == 0x87)
            names.ip_addresses.push_back(value);
    }
    return true;
}

bool dns_name_matches(const std::string& pattern, const std::string& host)
{
    // A name with a NUL was made to read as another name where text ends
    // at the NUL.
    if (pattern.empty() || host.empty() || pattern.find('\0') != std::string::npos ||
        host.find('\0') != std::string::npos)
        return false;
    if (pattern.compare(0, 2, "*.") == 0 && wildcard_rest(pattern.substr(2))) {
        std::size_t dot = host.find('.');
        if (dot == std::string::npos || dot == 0)
            return false;
        for (std::size_t i = 0; i < dot; ++i)
            if (!label_character(host[i]))
                return false;
        std::string rest = pattern.substr(1);
        return host.size() - dot == rest.size() &&
               same_ignoring_case(host.data() + dot, rest.data(), rest.size());
    }
    // Anything else, a partial wildcard included, is a plain name.
    return pattern.size() == host.size() &&
           same_ignoring_case(pattern.data(), host.data(), host.size());
}

bool names_host(const cert_alt_names& names, const std::string& host)
{
    // An address is named by an IP entry of its own family alone.
    ip_address address;
    if (host_address(host, address)) {
        std::size_t size = address.version == 4 ? 4 : 16;
        for (const std::string& ip : names.ip_addresses)
            if (ip.size() == size && std::memcmp(ip.data(), address.bytes.data(), size) == 0)
                return true;
        return false;
    }
    for (const std::string& pattern : names.dns_names)
        if (dns_name_matches(pattern, host))
            return true;
    return false;
}
