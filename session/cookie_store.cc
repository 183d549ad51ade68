#include "session/cookie_store.h"

#include <algorithm>

#include "http/address.h"
#include "http/url.h"
#include "session/cookie_date.h"

namespace {

std::string lower_case(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string trimmed(const std::string& text)
{
    std::string::size_type first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

bool ip_host(const std::string& host)
{
    ip_address address;
    return host_address(host, address);
}

// The host itself, or a host below domain: "a.example.com" matches
// "example.com", never "ample.com"; an address only itself.
bool domain_matches(const std::string& host, const std::string& domain)
{
    if (host == domain)
        return true;
    return host.size() > domain.size() && !ip_host(host) &&
           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

// The folder of the path that set a cookie without a Path of its own.
std::string default_path(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return "/";
    std::string::size_type last = path.rfind('/');
    return last == 0 ? "/" : path.substr(0, last);
}

// "/a" goes to "/a", "/a/" and "/a/b", never to "/ab".
bool path_matches(const std::string& request_path, const std::string& cookie_path)
{
    if (request_path.compare(0, cookie_path.size(), cookie_path) != 0)
        return false;
    return request_path.size() == cookie_path.size() || cookie_path.back() == '/' ||
           request_path[cookie_path.size()] == '/';
}

// Max-Age: an optional "-" and digits, else the attribute counts for
// nothing. Zero or less expires at once; a huge count lasts the run.
bool max_age_expiry(const std::string& value, std::int64_t now, std::int64_t& expires)
{
    std::string::size_type start = !value.empty() && value[0] == '-' ? 1 : 0;
    if (value.size() == start)
        return false;
    std::int64_t seconds = 0;
    for (std::string::size_type i = start; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9')
            return false;
        if (seconds < INT64_MAX / 20)
            seconds = seconds * 10 + (value[i] - '0');
    }
    if (start == 1 || seconds == 0)
        expires = INT64_MIN;
    else
        expires = seconds >= INT64_MAX - now ? INT64_MAX : now + seconds;
    return true;
}

// A cookie from a Set-Cookie value with its attributes read; false when
// it has no name and value. Of an attribute given twice the last counts;
// Max-Age before Expires.
struct parsed_cookie {
    stored_cookie cookie;
    bool has_domain = false, has_max_age = false, has_expires = false;
    std::string domain;
    std::int64_t max_age_expires = 0, date_expires = 0;
};

bool parse_set_cookie(const std::string& text, const cookie_origin& origin, std::int64_t now,
                      parsed_cookie& parsed)
{
    std::string::size_type semicolon = text.find(';');
    std::string pair = text.substr(0, semicolon);
    std::string::size_type equals = pair.find('=');
    if (equals == std::string::npos)
        return false;
    stored_cookie& cookie = parsed.cookie;
    cookie.name = trimmed(pair.substr(0, equals));
    cookie.value = trimmed(pair.substr(equals + 1));
    if (cookie.name.empty())
        return false;
    cookie.path = default_path(origin.path);

    while (semicolon != std::string::npos) {
        std::string::size_type start = semicolon + 1;
        semicolon = text.find(';', start);
        std::string attribute = text.substr(start, semicolon - start);
        std::string::size_type sign = attribute.find('=');
        std::string name = lower_case(trimmed(attribute.substr(0, sign)));
        std::string value = sign == std::string::npos ? "" : trimmed(attribute.substr(sign + 1));
        if (name == "max-age") {
            if (max_age_expiry(value, now, parsed.max_age_expires))
                parsed.has_max_age = true;
        } else if (name == "expires") {
            if (parse_cookie_date(value, parsed.date_expires))
                parsed.has_expires = true;
        } else if (name == "domain" && !value.empty()) {
            // ".example.com" is example.com; an empty one counts for nothing.
            parsed.has_domain = true;
            parsed.domain = lower_case(value[0] == '.' ? value.substr(1) : value);
        } else if (name == "path") {
            cookie.path = value.empty() || value[0] != '/' ? default_path(origin.path) : value;
        } else if (name == "secure") {
            cookie.secure = true;
        }
    }
    if (parsed.has_max_age)
        cookie.expires = parsed.max_age_expires;
    else if (parsed.has_expires)
        cookie.expires = parsed.date_expires;
    return true;
}

// Where the cookie goes: the host alone, or the Domain it named and the
// hosts below it. False for a Domain that is not the host or a parent of
// it. A Domain of one label ("com") would reach every site under it, and
// an address has no hosts below it: they keep the cookie to the host
// itself, where they name it, and are refused elsewhere.
bool place_cookie(parsed_cookie& parsed, const std::string& host)
{
    stored_cookie& cookie = parsed.cookie;
    cookie.domain = host;
    cookie.host_only = true;
    if (!parsed.has_domain || parsed.domain.empty())
        return true;
    bool narrow = ip_host(host) || parsed.domain.find('.') == std::string::npos;
    if (narrow)
        return parsed.domain == host;
    if (!domain_matches(host, parsed.domain))
        return false;
    cookie.domain = parsed.domain;
    cookie.host_only = false;
    return true;
}

bool same_place(const stored_cookie& a, const stored_cookie& b)
{
    return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

} // namespace

cookie_origin cookie_origin_of(const std::string& url)
{
    url_parts parts = split_url(url);
    cookie_origin origin;
    origin.host = lower_case(parts.host);
    std::string target = request_target(parts);
    origin.path = target.substr(0, target.find_first_of("?#"));
    origin.secure = parts.scheme == "https";
    return origin;
}

cookie_outcome store_cookie(cookie_store& store, const std::string& set_cookie,
                            const cookie_origin& origin, std::int64_t now)
{
    parsed_cookie parsed;
    if (!parse_set_cookie(set_cookie, origin, now, parsed) || !place_cookie(parsed, origin.host))
        return cookie_ignored;
    stored_cookie& cookie = parsed.cookie;
    if (cookie.name.size() + cookie.value.size() > largest_cookie)
        return cookie_too_large;

    std::vector<stored_cookie>& cookies = store.cookies;
    cookies.erase(std::remove_if(cookies.begin(), cookies.end(),
                                 [now](const stored_cookie& c) { return c.expires <= now; }),
                  cookies.end());
    std::vector<stored_cookie>::iterator same =
        std::find_if(cookies.begin(), cookies.end(),
                     [&cookie](const stored_cookie& c) { return same_place(c, cookie); });
    if (cookie.expires <= now) {
        if (same != cookies.end())
            cookies.erase(same);
        return cookie_expired;
    }
    if (same != cookies.end()) {
        cookie.created = same->created;
        *same = std::move(cookie);
        return cookie_kept;
    }
    std::size_t on_domain = static_cast<std::size_t>(
        std::count_if(cookies.begin(), cookies.end(),
                      [&cookie](const stored_cookie& c) { return c.domain == cookie.domain; }));
    if (on_domain >= cookies_per_host)
        return cookie_too_many;
    cookie.created = store.next_created++;
    cookies.push_back(std::move(cookie));
    return cookie_kept;
}

std::string cookie_line(const cookie_store& store, const cookie_origin& to, std::int64_t now)
{
    std::vector<const stored_cookie*> going;
    for (const stored_cookie& c : store.cookies) {
        bool host_fits = c.host_only ? to.host == c.domain : domain_matches(to.host, c.domain);
        if (host_fits && path_matches(to.path, c.path) && (!c.secure || to.secure) &&
            c.expires > now)
            going.push_back(&c);
    }
    std::sort(going.begin(), going.end(), [](const stored_cookie* a, const stored_cookie* b) {
        if (a->path.size() != b->path.size())
            return a->path.size() > b->path.size();
        return a->created < b->created;
    });
    std::string line;
    for (const stored_cookie* c : going) {
        if (!line.empty())
            line += "; ";
        line += c->name + "=" + c->value;
    }
    return line;
}
