#include <gtest/gtest.h>

#include "session/service_url.h"

// The host rule: HTTPS unless http:// is written. The interface server,
// which only the signed request names, keeps http:// unless its setting
// carries a scheme.
TEST(service_url, https_unless_http_is_written)
{
    // host is the setting as written; url, interface and shown are what service_url, interface_url
    // and service_host must return for the path /login.pl; plain is the verdict of plain_http.
    struct {
        std::string host, url, interface, shown;
        bool plain;
    } cases[] = {
        {"mixi.jp", "https://mixi.jp/login.pl", "http://mixi.jp/login.pl", "mixi.jp:443", false},
        {"mixi.jp:8443", "https://mixi.jp:8443/login.pl", "http://mixi.jp:8443/login.pl",
         "mixi.jp:8443", false},
        {"https://mixi.jp", "https://mixi.jp/login.pl", "https://mixi.jp/login.pl", "mixi.jp:443",
         false},
        {"https://mixi.jp:1", "https://mixi.jp:1/login.pl", "https://mixi.jp:1/login.pl", "mixi.jp:1",
         false},
        {"http://mixi.jp", "http://mixi.jp/login.pl", "http://mixi.jp/login.pl", "mixi.jp:80", true},
        {"http://127.0.0.1:23801", "http://127.0.0.1:23801/login.pl",
         "http://127.0.0.1:23801/login.pl", "127.0.0.1:23801", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(service_url(c.host, "/login.pl"), c.url) << c.host;
        EXPECT_EQ(interface_url(c.host, "/login.pl"), c.interface) << c.host;
        EXPECT_EQ(service_host(c.host), c.shown) << c.host;
        EXPECT_EQ(plain_http(c.host), c.plain) << c.host;
        // Every row is a valid setting, so host_setting must accept each one.
        EXPECT_TRUE(host_setting(c.host)) << c.host;
    }
}

TEST(service_url, host_settings_take_a_host_and_nothing_else)
{
    // Each string breaks one rule: an empty host, a path or trailing slash, another or upper-case
    // scheme, a blank, port 0, 65536 or empty, a user part, or an embedded CR LF.
    for (const char* wrong : {"", "https://", "http://", "m7.3gokushi.jp/", "https://m7.3gokushi.jp/x",
                              "ftp://m7.3gokushi.jp", "m7 3gokushi.jp", "m7.3gokushi.jp:0",
                              "m7.3gokushi.jp:65536", "m7.3gokushi.jp:", "user@m7.3gokushi.jp",
                              "HTTPS://m7.3gokushi.jp", "m7.3gokushi.jp\r\nX: 1"})
        EXPECT_FALSE(host_setting(wrong)) << wrong;
}
