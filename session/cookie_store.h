// Cookies kept as a browser keeps them (RFC 6265): a cookie replaces the
// one of its name, domain and path; an expired one deletes it; Domain,
// Path and Secure decide where each goes. The sign-in stages use it for
// hosts reached over HTTPS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a host keeps at most, as browsers do (RFC 6265, 6.1): so many
// cookies, each of at most so many bytes of name and value.
const std::size_t cookies_per_host = 50;
const std::size_t largest_cookie = 4096;

struct stored_cookie {
    std::string name, value;
    // Lower case. For a host-only cookie the host that set it, which alone
    // gets it back; otherwise that host or a parent, whose hosts below it
    // get it too.
    std::string domain;
    bool host_only = true;
    std::string path;
    bool secure = false;
    // Seconds since 1970 at which it goes; INT64_MAX: it lasts the run.
    std::int64_t expires = INT64_MAX;
    // The order of creation, kept by a cookie that replaces another: the
    // Cookie line's order after the paths' lengths.
    unsigned long long created = 0;
};

struct cookie_store {
    std::vector<stored_cookie> cookies;
    unsigned long long next_created = 0;
};

// The side of a request that cookies care for: the host, in lower case (an
// IPv6 address without brackets), the path without query, and whether it
// went over HTTPS.
struct cookie_origin {
    std::string host;
    std::string path = "/";
    bool secure = false;
};

cookie_origin cookie_origin_of(const std::string& url);

enum cookie_outcome {
    cookie_kept,      // stored, perhaps in the place of one of its name, domain and path
    cookie_expired,   // expired already: one of its name, domain and path is gone
    cookie_ignored,   // no name and value, or a Domain that is not the host or a parent of it
    cookie_too_large, // its name and value pass largest_cookie
    cookie_too_many,  // its domain holds cookies_per_host already
};

// Takes one Set-Cookie value of an answer from origin, at the time now
// (seconds since 1970).
cookie_outcome store_cookie(cookie_store& store, const std::string& set_cookie,
                            const cookie_origin& origin, std::int64_t now);

// The Cookie line for a request to origin at now: "a=1; b=2", the cookies
// with longer paths first, then those created earlier; empty when none
// goes there.
std::string cookie_line(const cookie_store& store, const cookie_origin& to, std::int64_t now);
