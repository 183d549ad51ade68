// Which proxy, if any, a request goes through, read as curl reads it: the
// --proxy option over the environment, https_proxy (or HTTPS_PROXY) for
// https:// hosts and http_proxy, lower-case only, for http:// ones, over
// all_proxy (or ALL_PROXY); no_proxy (or NO_PROXY), or --noproxy over it,
// names the hosts reached directly. Pure: the environment is read once, by
// the caller, and a route is a function of what was read and the target.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "http/url.h"

// What the run was told about proxies. The variables hold only those set,
// as (name, value), empty values included: an empty variable means "no
// proxy" and ends the search, as with curl.
struct proxy_rules {
    bool option_given = false;
    std::string option;
    bool noproxy_given = false;
    std::string noproxy;
    std::vector<std::pair<std::string, std::string>> environment;
};

// Reads the variables proxy_rules holds through get (std::getenv, or a
// test's); a null get reads none.
proxy_rules read_proxy_rules(bool option_given, const std::string& option, bool noproxy_given,
                             const std::string& noproxy, const char* (*get)(const char*));

// A proxy a request goes through: always plain HTTP to the proxy itself.
struct proxy_server {
    std::string host; // an IPv6 address without its brackets
    std::int32_t port = 0;
    bool credentials = false;
    std::string user, password; // percent-decoded
};

struct proxy_route {
    // True: straight to the target; the rest is unset.
    bool direct = true;
    proxy_server server;
    // Where the proxy was named: "--proxy" or the variable's name.
    std::string source;
    // Not empty when the value named cannot be used: the reason, one line
    // that holds nothing of the value's credentials.
    std::string error;
};

// The route of a request to target.
proxy_route route_for(const proxy_rules& rules, const url_parts& target);

// Reads a proxy URL: [http://][user[:password]@]host[:port][/], port 1080
// when none is written. False, with the reason, for any other scheme
// (https:// and socks ones are not supported) or a host or port that is
// not there.
bool parse_proxy_url(const std::string& text, proxy_server& server, std::string& reason);

// True when host matches the no_proxy list: names separated by commas or
// blanks, each a host or a domain whose subdomains match too (a leading dot
// changes nothing), an IP address, or "*" for every host.
bool no_proxy_matches(const std::string& list, const std::string& host);

// "http://host:port", the proxy as the lines on standard error name it:
// never its credentials.
std::string proxy_name(const proxy_server& server);

// "host:port" of the proxy, an IPv6 address in brackets.
std::string proxy_address(const proxy_server& server);

// The value of Proxy-Authorization for the server's credentials: "Basic "
// and the base64 of user:password.
std::string proxy_authorization(const proxy_server& server);
