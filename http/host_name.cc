#include "http/host_name.h"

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
    std::string::size_type colon = host.find(':');
    std::string name = host.substr(0, colon);
    if (!name_within_bounds(name) || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                               "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                               "0123456789.-") != std::string::npos)
        return false;
    if (colon == std::string::npos)
        return true;
    std::string port = host.substr(colon + 1);
    return !port.empty() && port.size() <= 5 &&
           port.find_first_not_of("0123456789") == std::string::npos && std::stoi(port) >= 1 &&
           std::stoi(port) <= 65535;
}
