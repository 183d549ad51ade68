#include <gtest/gtest.h>

#include "http/url.h"

TEST(url, parts_of_the_forms_the_program_meets)
{
    struct {
        std::string url;
        std::string host;
        std::int32_t port;
        std::string target;
        std::string host_and_port;
    } cases[] = {
        {"http://h.example/login.pl", "h.example", 80, "/login.pl", "h.example:80"},
        {"http://h.example:8080/login.php?ts=1&cd=x", "h.example", 8080, "/login.php?ts=1&cd=x",
         "h.example:8080"},
        // The query and the fragment end the authority too.
        {"http://h.example?cd=x", "h.example", 80, "/?cd=x", "h.example:80"},
        {"http://h.example#st=1", "h.example", 80, "/#st=1", "h.example:80"},
        {"http://h/p#frag", "h", 80, "/p#frag", "h:80"},
        // No scheme, no path: the root of the host.
        {"127.0.0.1:23801", "127.0.0.1", 23801, "/", "127.0.0.1:23801"},
        // A scheme in capitals is no scheme: "HTTP" is the host, with an
        // empty port.
        {"HTTP://127.0.0.1/", "HTTP", 0, "//127.0.0.1/", "HTTP:"},
        // The port is read from its leading digits; the text is kept as
        // written for messages.
        {"http://h:8a/x", "h", 8, "/x", "h:8a"},
        {"http://h:99999/", "h", 99999, "/", "h:99999"},
        // An IPv6 address in brackets: the host without them, the port
        // after them, and the brackets back wherever the host is shown.
        {"http://[::1]:8080/village.php", "::1", 8080, "/village.php", "[::1]:8080"},
        {"http://[::1]/", "::1", 80, "/", "[::1]:80"},
        {"http://[fe80::1:2]?x", "fe80::1:2", 80, "/?x", "[fe80::1:2]:80"},
        {"[::1]:23801", "::1", 23801, "/", "[::1]:23801"},
        {"http://[::ffff:127.0.0.1]:1/", "::ffff:127.0.0.1", 1, "/", "[::ffff:127.0.0.1]:1"},
        // Short IPv4 forms are hosts as written; the resolver reads them.
        {"http://127.1:8/", "127.1", 8, "/", "127.1:8"},
        {"http://0x7f.1/", "0x7f.1", 80, "/", "0x7f.1:80"},
        // Brackets that hold no ":", or are not closed, or have more after
        // them than a port, are no address: the host as written, split at
        // its first ":", which no resolver finds, and shown as written.
        {"http://[h]:8/", "[h]", 8, "/", "[h]:8"},
        {"http://[::1/x", "[", 0, "/x", "[::1"},
        {"http://[::1]x:8/", "[", 0, "/", "[::1]x:8"},
    };
    for (const auto& c : cases) {
        url_parts parts = split_url(c.url);
        EXPECT_EQ(parts.scheme, "http") << c.url;
        EXPECT_EQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.port, c.port) << c.url;
        EXPECT_EQ(request_target(parts), c.target) << c.url;
        EXPECT_EQ(host_and_port(parts), c.host_and_port) << c.url;
    }
}

TEST(url, authority_splits_at_its_first_colon)
{
    url_parts plain = split_authority("proxy.example");
    EXPECT_EQ(plain.host, "proxy.example");
    EXPECT_FALSE(plain.port_given);
    EXPECT_EQ(plain.port, 80);

    url_parts two = split_authority("h:1:2");
    EXPECT_EQ(two.host, "h");
    EXPECT_TRUE(two.port_given);
    EXPECT_EQ(two.port_text, "1:2");

    url_parts empty = split_authority("h:");
    EXPECT_TRUE(empty.port_given);
    EXPECT_EQ(empty.port_text, "");
    EXPECT_EQ(empty.port, 0);

    url_parts v6 = split_authority("[::1]:443", "https");
    EXPECT_EQ(v6.host, "::1");
    EXPECT_TRUE(v6.port_given);
    EXPECT_EQ(v6.port_text, "443");
    EXPECT_EQ(split_authority("[::1]", "https").port, 443);
    EXPECT_FALSE(split_authority("[::1]").port_given);
    url_parts bare_colon = split_authority("[::1]:");
    EXPECT_TRUE(bare_colon.port_given);
    EXPECT_EQ(bare_colon.port_text, "");
}

TEST(url, host_header_keeps_names_alone_and_brackets_ipv6_with_its_port)
{
    EXPECT_EQ(host_header("h.example", 8080), "h.example");
    EXPECT_EQ(host_header("127.0.0.1", 80), "127.0.0.1");
    EXPECT_EQ(host_header("::1", 8080), "[::1]:8080");
    EXPECT_EQ(host_header("::1", 80), "[::1]:80");
    EXPECT_EQ(uri_host("::1"), "[::1]");
    EXPECT_EQ(uri_host("h"), "h");
}
