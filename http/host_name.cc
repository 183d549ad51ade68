#include "http/host_name.h"

#include "http/address.h"
#include "http/url.h"

namespace {

// The bounds of the name system: 253 bytes in all, 63 for each label. A
// longer name no resolver answers for, and it would only make the request
// and its cause line long.
bool name_within_bounds(const std::string& name)
{
    if (name.empty() || name.size() > 253)
        return false;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type dot = name.find('.', start);
        std::string::size_type end = dot == std::string::npos ? name.size() : dot;
        if (end - start > 63)
            return false;
        if (dot == std::string::npos)
            return true;
        start = dot + 1;
    }
}

} // namespace

bool plain_host(const std::string& host)
{
    url_parts parts = split_authority(host);
    // Only brackets give a host with ":", and they hold an IPv6 address.
    ip_address unused;
    bool ipv6 = parts.host.find(':') != std::string::npos && ipv6_address(parts.host, unused);
    if (!ipv6 && (!name_within_bounds(parts.host) ||
                  parts.host.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                               "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                               "0123456789.-") != std::string::npos))
        return false;
    if (!parts.port_given)
        return true;
    const std::string& port = parts.port_text;
    return !port.empty() && port.size() <= 5 &&
           port.find_first_not_of("0123456789") == std::string::npos && parts.port >= 1 &&
           parts.port <= 65535;
}
