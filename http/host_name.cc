#include "http/host_name.h"

bool plain_host(const std::string& host)
{
    std::string::size_type colon = host.find(':');
    std::string name = host.substr(0, colon);
    if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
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
