/*
 * Turns what the run was told about proxies into a route for each target, and parses, matches and
 * formats what that route needs. read_proxy_rules copies the option and the variables that are
 * set, once. route_for then picks a value by the target's scheme, checks the no_proxy list, and
 * only after that parses the value, so an unusable setting fails only the requests that would go
 * through it.
 */
#include "http/proxy.h"

#include "http/address.h"
#include "http/percent.h"

namespace {

// The variables read, lower-case before upper-case as curl looks them up.
// HTTP_PROXY is left out on purpose: a CGI program gets a request's
// "Proxy:" header as HTTP_PROXY, so a server could choose the proxy.
const char* const variable_names[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy",
                                      "ALL_PROXY",   "no_proxy",    "NO_PROXY"};

const std::int32_t default_proxy_port = 1080;

std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The first of the names that is set, with its value.
bool first_set(const proxy_rules& rules, const std::vector<const char*>& names, std::string& name,
               std::string& value)
{
    // The order of names decides, not the order of the environment: with both https_proxy and
    // HTTPS_PROXY set, https_proxy wins. An empty value still counts as found, which ends the
    // search with no proxy.
    for (const char* wanted : names)
        for (const auto& variable : rules.environment)
            if (variable.first == wanted) {
                name = variable.first;
                value = variable.second;
                return true;
            }
    return false;
}

bool all_digits(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool ip_literal(const std::string& text, ip_address& address)
{
    // Only the dotted form: "127.1" is a host name to no_proxy, as to curl.
    int dots = 0;
    for (char c : text)
        dots += c == '.';
    return (dots == 3 && ipv4_address(text, address)) || ipv6_address(text, address);
}

// True when the first bits of a and b are the same.
bool same_prefix(const ip_address& a, const ip_address& b, int bits)
{
    // Whole bytes are compared first, then the high bits of the next byte. For 20 bits, bytes 0
    // and 1 are compared, then byte 2 under mask 0xF0. Zero bits match any address.
    for (int i = 0; i < bits / 8; ++i)
        if (a.bytes[i] != b.bytes[i])
            return false;
    int rest = bits % 8;
    if (rest == 0)
        return true;
    unsigned mask = (0xFFu << (8 - rest)) & 0xFFu;
    return (a.bytes[bits / 8] & mask) == (b.bytes[bits / 8] & mask);
}

// An address, or address/bits, against a host that is an address.
bool address_matches(std::string entry, const ip_address& host)
{
    int bits = -1;
    std::string::size_type slash = entry.find('/');
    if (slash != std::string::npos) {
        std::string count = entry.substr(slash + 1);
        // At most three digits keeps stoi in range. "/999" passes here and fails the width check
        // below, as "/33" does for IPv4.
        if (!all_digits(count) || count.size() > 3)
            return false;
        bits = std::stoi(count);
        entry.erase(slash);
    }
    // Brackets go after the prefix: "[::1]/128" becomes "[::1]" and then "::1".
    if (entry.size() > 1 && entry.front() == '[' && entry.back() == ']')
        entry = entry.substr(1, entry.size() - 2);
    ip_address address;
    if (!ip_literal(entry, address) || address.version != host.version)
        return false;
    int width = host.version == 4 ? 32 : 128;
    if (bits < 0)
        bits = width;
    return bits <= width && same_prefix(address, host, bits);
}

// An entry without its port: the list matches hosts, whatever their port.
std::string without_port(const std::string& entry)
{
    // entry must not be empty; both callers skip empty entries first. "[::1]:8080" keeps "[::1]",
    // and a "[" with no "]" is kept whole.
    if (entry.front() == '[') {
        std::string::size_type close = entry.find(']');
        return close == std::string::npos ? entry : entry.substr(0, close + 1);
    }
    // "example.com:8080" gives "example.com"; "::1" has a second colon and stays whole.
    std::string::size_type colon = entry.find(':');
    // More than one ":" is an IPv6 address, whose last group is no port.
    if (colon != std::string::npos && entry.find(':', colon + 1) == std::string::npos)
        return entry.substr(0, colon);
    return entry;
}

const char base64_digits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard base64: each three bytes become four digits, and a last group of one or two bytes is
// padded with two or one "=".
std::string base64(const std::string& bytes)
{
    std::string out;
    for (std::string::size_type i = 0; i < bytes.size(); i += 3) {
        unsigned long group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 2]);
        out += base64_digits[(group >> 18) & 63];
        out += base64_digits[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? base64_digits[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? base64_digits[group & 63] : '=';
    }
    return out;
}

} // namespace

// Variables are kept in variable_names order, empty values included; a name get gives null for is
// left out.
proxy_rules read_proxy_rules(bool option_given, const std::string& option, bool noproxy_given,
                             const std::string& noproxy, const char* (*get)(const char*))
{
    proxy_rules rules;
    rules.option_given = option_given;
    rules.option = option;
    rules.noproxy_given = noproxy_given;
    rules.noproxy = noproxy;
    for (const char* name : variable_names) {
        const char* value = get ? get(name) : nullptr;
        if (value)
            rules.environment.push_back({name, value});
    }
    return rules;
}

bool parse_proxy_url(const std::string& text, proxy_server& server, std::string& reason)
{
    server = proxy_server();
    std::string rest = text;
    std::string::size_type scheme_end = text.find("://");
    if (scheme_end != std::string::npos) {
        std::string scheme = lower(text.substr(0, scheme_end));
        rest = text.substr(scheme_end + 3);
        if (scheme == "https") {
            reason = "an https:// proxy is not supported: give it as http://HOST:PORT (HTTPS "
                     "hosts are still reached through its CONNECT, with TLS end to end)";
            return false;
        }
        if (scheme.compare(0, 5, "socks") == 0) {
            reason = "a " + scheme + ":// proxy is not supported, only an http:// one";
            return false;
        }
        if (scheme != "http") {
            reason = "the proxy's scheme is not http://, the one supported";
            return false;
        }
    }
    // The credentials end at the last "@": a password may hold "/" or "@".
    std::string::size_type at = rest.rfind('@');
    if (at != std::string::npos) {
        std::string user_info = rest.substr(0, at);
        rest = rest.substr(at + 1);
        // The user ends at the first colon, so a colon in the user must be percent-encoded while
        // the password may hold one. "@host" marks no credentials; ":@host" marks an empty user
        // and password.
        std::string::size_type colon = user_info.find(':');
        server.credentials = !user_info.empty();
        server.user = url_decode(user_info.substr(0, colon));
        if (colon != std::string::npos)
            server.password = url_decode(user_info.substr(colon + 1));
    }
    url_parts authority = split_authority(rest.substr(0, rest.find_first_of("/?#")));
    if (authority.host.empty()) {
        reason = "the proxy's address names no host";
        return false;
    }
    server.host = authority.host;
    server.port = default_proxy_port;
    if (authority.port_given) {
        const std::string& port = authority.port_text;
        // Only digits, at most five, and then the range: "+80", "123456" and "0" all fail.
        if (!all_digits(port) || port.size() > 5 || authority.port < 1 || authority.port > 65535) {
            reason = "the proxy's port is not a number from 1 to 65535";
            return false;
        }
        server.port = authority.port;
    }
    return true;
}

bool no_proxy_matches(const std::string& list, const std::string& host)
{
    // Comparisons are lower-case, and the host's trailing dots go: "Example.COM." is matched as
    // "example.com".
    std::string name = lower(host);
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    ip_address address;
    // A host that is an address is matched only by address entries, and a name only by name
    // entries; "*" matches both.
    bool is_address = ip_literal(name, address);
    std::string::size_type start = 0;
    while (start < list.size()) {
        // Commas, blanks and tabs each end an entry, so runs of them give empty entries, which are
        // skipped.
        std::string::size_type end = list.find_first_of(", \t", start);
        if (end == std::string::npos)
            end = list.size();
        std::string entry = lower(list.substr(start, end - start));
        start = end + 1;
        if (entry.empty())
            continue;
        if (entry == "*")
            return true;
        if (is_address) {
            if (address_matches(entry, address) || address_matches(without_port(entry), address))
                return true;
            continue;
        }
        entry = without_port(entry);
        // ".example.com" matches exactly as "example.com" does.
        while (!entry.empty() && entry.front() == '.')
            entry.erase(0, 1);
        while (!entry.empty() && entry.back() == '.')
            entry.pop_back();
        if (entry.empty())
            continue;
        if (name == entry)
            return true;
        if (name.size() > entry.size() && name[name.size() - entry.size() - 1] == '.' &&
            name.compare(name.size() - entry.size(), entry.size(), entry) == 0)
            return true;
    }
    return false;
}

proxy_route route_for(const proxy_rules& rules, const url_parts& target)
{
    proxy_route route;
    std::string source, value;
    // The option wins over every variable, even when it is empty. Otherwise https targets read
    // https_proxy, then HTTPS_PROXY; other schemes read http_proxy alone. all_proxy, then
    // ALL_PROXY, is read only when none of those is set.
    if (rules.option_given) {
        source = "--proxy";
        value = rules.option;
    } else {
        std::vector<const char*> names;
        if (target.scheme == "https")
            names = {"https_proxy", "HTTPS_PROXY"};
        else
            names = {"http_proxy"};
        if (!first_set(rules, names, source, value))
            first_set(rules, {"all_proxy", "ALL_PROXY"}, source, value);
    }
    if (value.empty())
        return route;
    std::string unused, list;
    // A given --noproxy replaces the variables, even when it is empty.
    if (rules.noproxy_given)
        list = rules.noproxy;
    else
        first_set(rules, {"no_proxy", "NO_PROXY"}, unused, list);
    // The list is checked before the value is parsed, so an unusable proxy setting does not fail a
    // host the list sends direct.
    if (no_proxy_matches(list, target.host))
        return route;
    route.direct = false;
    route.source = source;
    // The reason is prefixed with where the value came from, as in "https_proxy: the proxy's
    // address names no host".
    if (!parse_proxy_url(value, route.server, route.error))
        route.error = source + ": " + route.error;
    return route;
}

std::string proxy_address(const proxy_server& server)
{
    return uri_host(server.host) + ":" + std::to_string(server.port);
}

std::string proxy_name(const proxy_server& server)
{
    return "http://" + proxy_address(server);
}

std::string proxy_authorization(const proxy_server& server)
{
    return "Basic " + base64(server.user + ":" + server.password);
}
