#include "http/url.h"

#include "text/text.h"

namespace {

struct known_scheme {
    const char* name;
    std::int32_t default_port;
};

// The schemes the client speaks; a URL with any other prefix is read as
// an http URL from its first byte.
const known_scheme schemes[] = {{"http", 80}, {"https", 443}};

std::int32_t default_port(const std::string& scheme)
{
    for (const known_scheme& s : schemes)
        if (scheme == s.name)
            return s.default_port;
    return 0;
}

} // namespace

url_parts split_authority(const std::string& authority, const std::string& scheme)
{
    url_parts url;
    url.scheme = scheme;
    std::string::size_type colon = authority.find(':');
    url.host = authority.substr(0, colon);
    url.port_given = colon != std::string::npos;
    if (url.port_given)
        url.port_text = authority.substr(colon + 1);
    url.port = url.port_given ? to_int32(url.port_text) : default_port(scheme);
    return url;
}

url_parts split_url(const std::string& url)
{
    std::string scheme = "http";
    std::string::size_type start = 0;
    for (const known_scheme& s : schemes) {
        std::string prefix = std::string(s.name) + "://";
        if (url.compare(0, prefix.size(), prefix) == 0) {
            scheme = s.name;
            start = prefix.size();
        }
    }
    std::string::size_type end = url.find_first_of("/?#", start);
    url_parts parts = split_authority(url.substr(start, end - start), scheme);
    if (end != std::string::npos)
        parts.path = url.substr(end);
    return parts;
}

std::string request_target(const url_parts& url)
{
    return url.path.empty() || url.path[0] != '/' ? "/" + url.path : url.path;
}

std::string host_and_port(const url_parts& url)
{
    return url.host + ":" + (url.port_given ? url.port_text : std::to_string(url.port));
}
