#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/cookie_date.h"
#include "session/cookie_store.h"

namespace {

// 2026-01-01 00:00:00 UTC.
const std::int64_t now = 1767225600;

struct set_step {
    std::string url;        // where the answer came from
    std::string set_cookie; // its Set-Cookie value
    cookie_outcome outcome;
};

struct sent {
    std::string url;  // where a request goes
    std::string line; // the Cookie line it carries
};

struct store_case {
    const char* name;
    std::vector<set_step> steps;
    std::vector<sent> lines;
};

} // namespace

TEST(cookie_store, keeps_replaces_deletes_and_places_cookies)
{
    const std::string login = "https://www.example.com/login.pl";
    const std::string page = "https://www.example.com/run_appli.pl?id=6598";
    const store_case cases[] = {
        {"a cookie deleted, then set again",
         {{login, "BF_SESSION=deleted; Max-Age=0; path=/", cookie_expired},
          {login, "BF_SESSION=42_real; path=/; HttpOnly", cookie_kept}},
         {{page, "BF_SESSION=42_real"}}},
        {"the same name, domain and path replaces, keeping its place",
         {{login, "a=1; path=/", cookie_kept}, {login, "b=2; path=/", cookie_kept},
          {login, "a=3; path=/", cookie_kept}},
         {{page, "a=3; b=2"}}},
        {"another path is another cookie",
         {{login, "a=1; path=/", cookie_kept}, {login, "a=2; path=/run_appli.pl", cookie_kept}},
         {{page, "a=2; a=1"}, {"https://www.example.com/home.pl", "a=1"}}},
        {"Max-Age of zero or less deletes; Expires in the past too",
         {{login, "a=1", cookie_kept}, {login, "b=2", cookie_kept}, {login, "c=3", cookie_kept},
          {login, "a=x; Max-Age=-5", cookie_expired},
          {login, "b=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT", cookie_expired}},
         {{page, "c=3"}}},
        {"Max-Age wins over Expires, in either order",
         {{login, "a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=60", cookie_kept},
          {login, "b=2; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:00 GMT", cookie_kept},
          {login, "c=3; Max-Age=0; Expires=Fri, 01 Jan 2100 00:00:00 GMT", cookie_expired}},
         {{page, "a=1; b=2"}}},
        {"a Max-Age or Expires it cannot read counts for nothing",
         {{login, "a=1; Max-Age=1e3", cookie_kept}, {login, "b=2; Max-Age=", cookie_kept},
          {login, "c=3; Expires=yesterday", cookie_kept}},
         {{page, "a=1; b=2; c=3"}}},
        {"an expiry in the future keeps it until then",
         {{login, "a=1; Expires=Thu, 01-Jan-2026 00:00:01 GMT", cookie_kept},
          {login, "b=2; Max-Age=1", cookie_kept}},
         {{page, "a=1; b=2"}}},
        {"host-only without Domain",
         {{login, "a=1", cookie_kept}},
         {{page, "a=1"}, {"https://example.com/", ""}, {"https://sub.www.example.com/", ""}}},
        {"Domain of a parent reaches the hosts below it, in any case and with a dot",
         {{login, "a=1; Domain=.Example.COM", cookie_kept}},
         {{page, "a=1"}, {"https://example.com/x", "a=1"}, {"https://m.example.com/", "a=1"},
          {"https://badexample.com/", ""}, {"https://example.org/", ""}}},
        {"Domain of the host itself reaches its hosts below",
         {{login, "a=1; domain=www.example.com", cookie_kept}},
         {{"https://x.www.example.com/", "a=1"}, {"https://example.com/", ""}}},
        {"Domain of another site, of a host below or of a single label is refused",
         {{login, "a=1; Domain=other.example", cookie_ignored},
          {login, "b=2; Domain=x.www.example.com", cookie_ignored},
          {login, "c=3; Domain=ample.com", cookie_ignored},
          {login, "d=4; Domain=com", cookie_ignored}},
         {{page, ""}, {"https://other.example/", ""}}},
        {"an address never gets a domain cookie",
         {{"https://127.0.0.1:8443/login.pl", "a=1; Domain=127.0.0.1", cookie_kept},
          {"https://127.0.0.1:8443/login.pl", "b=2; Domain=0.0.1", cookie_ignored},
          {"https://[::1]/login.pl", "c=3; Domain=::1", cookie_kept},
          {"https://[::1]/login.pl", "d=4", cookie_kept}},
         {{"https://127.0.0.1:9/village.php", "a=1"}, {"https://[::1]/x", "c=3; d=4"}}},
        {"default path is the folder of the request",
         {{"https://www.example.com/game/login.php?x=/y/z", "a=1", cookie_kept},
          {"https://www.example.com/login.php", "b=2; Path=relative", cookie_kept}},
         {{"https://www.example.com/game/village.php", "a=1; b=2"},
          {"https://www.example.com/game", "a=1; b=2"},
          {"https://www.example.com/gameover", "b=2"},
          {"https://www.example.com/", "b=2"}}},
        {"path match stops at a slash",
         {{login, "a=1; Path=/run", cookie_kept}, {login, "b=2; Path=/dir/", cookie_kept}},
         {{"https://www.example.com/run/x", "a=1"}, {"https://www.example.com/run", "a=1"},
          {page, ""}, {"https://www.example.com/dir/x", "b=2"},
          {"https://www.example.com/dir", ""}}},
        {"Secure goes over HTTPS only",
         {{login, "a=1; Secure", cookie_kept}, {login, "b=2; secure; HttpOnly", cookie_kept},
          {login, "c=3", cookie_kept}},
         {{page, "a=1; b=2; c=3"}, {"http://www.example.com/run_appli.pl", "c=3"}}},
        {"longer paths first, then earlier creation",
         {{login, "z=1; Path=/", cookie_kept}, {login, "y=2; Path=/run_appli.pl", cookie_kept},
          {login, "x=3; Path=/", cookie_kept}, {login, "w=4; Path=/run_appli.pl", cookie_kept}},
         {{page, "y=2; w=4; z=1; x=3"}}},
        {"no name and value: nothing",
         {{login, "novalue", cookie_ignored}, {login, "=v; path=/", cookie_ignored},
          {login, " a = b c ; path=/", cookie_kept}, {login, "e=", cookie_kept}},
         {{page, "a=b c; e="}}},
        {"name and value of 4096 bytes are kept, of 4097 refused",
         {{login, "n=" + std::string(4095, 'v'), cookie_kept},
          {login, "m=" + std::string(4096, 'v'), cookie_too_large}},
         {{page, "n=" + std::string(4095, 'v')}}},
    };
    for (const store_case& c : cases) {
        cookie_store store;
        for (const set_step& step : c.steps)
            EXPECT_EQ(store_cookie(store, step.set_cookie, cookie_origin_of(step.url), now),
                      step.outcome)
                << c.name << ": " << step.set_cookie;
        for (const sent& to : c.lines)
            EXPECT_EQ(cookie_line(store, cookie_origin_of(to.url), now), to.line)
                << c.name << ": " << to.url;
    }
}

TEST(cookie_store, a_host_keeps_fifty_cookies)
{
    const cookie_origin origin = cookie_origin_of("https://mixi.jp/login.pl");
    cookie_store store;
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(store_cookie(store, "c" + std::to_string(i) + "=1", origin, now), cookie_kept);
    EXPECT_EQ(store_cookie(store, "c50=1", origin, now), cookie_too_many);
    // One of the fifty may still be replaced; once one goes, room is made.
    EXPECT_EQ(store_cookie(store, "c0=2", origin, now), cookie_kept);
    EXPECT_EQ(store_cookie(store, "c1=; Max-Age=0", origin, now), cookie_expired);
    EXPECT_EQ(store_cookie(store, "c50=1", origin, now), cookie_kept);
    std::string line = cookie_line(store, cookie_origin_of("https://mixi.jp/"), now);
    EXPECT_EQ(line.compare(0, 11, "c0=2; c2=1;"), 0) << line;
    EXPECT_EQ(line.substr(line.size() - 12), "c49=1; c50=1") << line;
    // Cookies that have expired by now make room too.
    cookie_store later;
    for (int i = 0; i < 50; ++i)
        store_cookie(later, "c" + std::to_string(i) + "=1; Max-Age=10", origin, now);
    EXPECT_EQ(store_cookie(later, "new=1", origin, now + 10), cookie_kept);
    EXPECT_EQ(cookie_line(later, cookie_origin_of("https://mixi.jp/"), now + 10), "new=1");
}

TEST(cookie_date, reads_the_forms_servers_write)
{
    struct {
        std::string text;
        bool ok;
        std::int64_t seconds;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", true, 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", true, 784111777},
        {"Sun Nov  6 08:49:37 1994", true, 784111777},
        {"Thu, 01 Jan 1970 00:00:00 GMT", true, 0},
        {"Wed, 29 Feb 2040 23:59:59 GMT", true, 2214172799},
        {"1 jan 2026 0:0:0", true, 1767225600},
        {"Fri, 01 Jan 2100 00:00:00 GMT", true, 4102444800},
        // Two-digit years: 70 to 99 in the 1900s, 0 to 69 in the 2000s.
        {"01-Jan-69 00:00:00", true, 3124224000},
        {"01-Jan-70 00:00:00", true, 0},
        {"Thu, 29 Feb 2026 00:00:00 GMT", false, 0},
        {"Thu, 32 Jan 2026 00:00:00 GMT", false, 0},
        {"Thu, 01 Jan 2026 24:00:00 GMT", false, 0},
        {"Thu, 01 Jan 1600 00:00:00 GMT", false, 0},
        {"Thu, 01 Jan 2026 GMT", false, 0},
        {"Thu, 01 2026 00:00:00 GMT", false, 0},
        {"", false, 0},
        {"Thu, 001 Jan 2026 00:00:00 GMT", false, 0},
    };
    for (const auto& c : cases) {
        std::int64_t seconds = -1;
        EXPECT_EQ(parse_cookie_date(c.text, seconds), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(seconds, c.seconds) << c.text;
    }
}
