#include "session/service_url.h"

std::string service_url(const std::string& host, const std::string& path)
{
    bool has_scheme = host.compare(0, 8, "https://") == 0 || host.compare(0, 7, "http://") == 0;
    return (has_scheme ? host : "http://" + host) + path;
}
