#include "session/service_url.h"

#include "http/host_name.h"
#include "http/url.h"

namespace {

bool has_scheme(const std::string& host)
{
    return host.compare(0, 8, "https://") == 0 || host.compare(0, 7, "http://") == 0;
}

} // namespace

std::string service_url(const std::string& host, const std::string& path)
{
    return (has_scheme(host) ? host : "https://" + host) + path;
}

std::string interface_url(const std::string& host, const std::string& path)
{
    return (has_scheme(host) ? host : "http://" + host) + path;
}

bool plain_http(const std::string& host)
{
    return host.compare(0, 7, "http://") == 0;
}

bool host_setting(const std::string& text)
{
    std::string::size_type start = 0;
    if (text.compare(0, 8, "https://") == 0)
        start = 8;
    else if (text.compare(0, 7, "http://") == 0)
        start = 7;
    // The scheme, if any, is cut off, so that plain_host sees only HOST or HOST:PORT.
    return plain_host(text.substr(start));
}

std::string service_host(const std::string& host)
{
    return host_and_port(split_url(service_url(host, "/")));
}
