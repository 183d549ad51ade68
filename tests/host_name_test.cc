/*
 * Tries plain_host, which takes a name or IPv4 address, or a bracketed IPv6 address, with an
 * optional port of 1 to 65535 written in digits only, against the edge of each rule: "h:0",
 * "h:+80" and "h:65536" all fail.
 */
#include <gtest/gtest.h>

#include "http/host_name.h"

TEST(plain_host, name_or_address_with_an_optional_port)
{
    // A label may hold 63 characters, so label + "a.test" fails. longest is 253 characters; one
    // more fails, and a port after it does not count toward that length.
    const std::string label(63, 'a');
    // 63 + 1 + 63 + 1 + 63 + 1 + 61: the longest name a resolver takes.
    const std::string longest = label + "." + label + "." + label + "." + std::string(61, 'b');
    struct {
        std::string host;
        bool plain;
    } cases[] = {
        {"example.com", true},
        {"127.0.0.1:8080", true},
        {"a-b.c:1", true},
        {"x:65535", true},
        {label + ".test", true},
        {longest, true},
        {longest + ":80", true},
        {"[::1]", true},
        {"[::1]:8080", true},
        {"[fe80::1:2]:65535", true},
        {"[::ffff:127.0.0.1]:80", true},
        {"", false},
        {":80", false},
        {"a b", false},
        {"u@h", false},
        {"h\nX: 1", false},
        {"h:", false},
        {"h:0", false},
        {"h:65536", false},
        {"h:+80", false},
        {"h:123456", false},
        {label + "a.test", false},
        {longest + "b", false},
        {longest + "b:80", false},
        // Brackets hold an IPv6 address and nothing else.
        {"::1", false},
        {"::1:80", false},
        {"[::1", false},
        {"[::1]:", false},
        {"[::1]:0", false},
        {"[::1]:65536", false},
        {"[::1]x", false},
        {"[::1]x:80", false},
        {"[h.example]", false},
        {"[h.example]:80", false},
        {"[1:2]", false},
        {"[::1%25lo]", false},
        {"[::1\nX: 1]", false},
        {"[]", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plain_host(c.host), c.plain) << c.host;
}
