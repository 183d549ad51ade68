/*
 * Splits URLs and authorities into url_parts and writes hosts back out for request lines, Host
 * headers and logs. split_url strips a known scheme prefix, cuts the authority at the first "/",
 * "?" or "#" and leaves host and port to split_authority. The writers choose brackets only by
 * whether the host holds a ":", which split_authority leaves only in a bracketed IPv6 host.
 */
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
    // 0 is reached only when split_authority is given a scheme that is not in the table.
    return 0;
}

} // namespace

url_parts split_authority(const std::string& authority, const std::string& scheme)
{
    url_parts url;
    url.scheme = scheme;
    std::string::size_type colon = authority.find(':');
    // An IPv6 address: its ":"s inside the brackets, the port's after them.
    std::string::size_type close = authority.find(']');
    // For "[::1]:8080", colon is 2 and close is 4, followed by ":", so the host is "::1" and the
    // port text is "8080". For "[::1]x" the test fails, so the host is "[" and the port text is
    // ":1]x".
    bool bracketed = authority.compare(0, 1, "[") == 0 && close != std::string::npos &&
                     colon < close &&
                     (close + 1 == authority.size() || authority[close + 1] == ':');
    if (bracketed) {
        url.host = authority.substr(1, close - 1);
        // The port's ":" can only be the byte right after "]", so "[::1]" alone has no port.
        colon = close + 1 < authority.size() ? close + 1 : std::string::npos;
    } else {
        url.host = authority.substr(0, colon);
    }
    url.port_given = colon != std::string::npos;
    if (url.port_given)
        url.port_text = authority.substr(colon + 1);
    // A trailing ":", as in "host:", still counts as a given port, with empty text.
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
    // With no "/", "?" or "#", end is npos, and end - start still reaches past the string, so
    // substr takes the whole rest.
    std::string::size_type end = url.find_first_of("/?#", start);
    url_parts parts = split_authority(url.substr(start, end - start), scheme);
    if (end != std::string::npos)
        parts.path = url.substr(end);
    return parts;
}

std::string request_target(const url_parts& url)
{
    // An empty path gives "/", and "?q=1" gives "/?q=1".
    return url.path.empty() || url.path[0] != '/' ? "/" + url.path : url.path;
}

std::string uri_host(const std::string& host)
{
    return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

std::string host_and_port(const url_parts& url)
{
    // The port is written as it was typed, so "host:" stays "host:" and "host:080" keeps its zero.
    return uri_host(url.host) + ":" + (url.port_given ? url.port_text : std::to_string(url.port));
}

std::string host_header(const std::string& host, std::int32_t port)
{
    // For example, "::1" with 8080 gives "[::1]:8080", while "example.test" with 8080 gives just
    // "example.test".
    return host.find(':') == std::string::npos ? host : uri_host(host) + ":" + std::to_string(port);
}
