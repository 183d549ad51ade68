// The sandbox's own pieces, in-process: escapes, field lists, options and
// the village page.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/fields.h"
#include "sandbox/options.h"
#include "sandbox/percent.h"
#include "sandbox/village_page.h"

namespace {

// A text either decodes whole or is refused whole. '+' stays '+', not a blank, and %00 and %ff
// come back as single raw bytes, so the result is not checked as text.
TEST(sandbox_percent, decoding_takes_either_case_and_rejects_broken_escapes)
{
    struct decode_case {
        std::string text;
        bool ok;
        std::string decoded;
    };
    const std::vector<decode_case> cases = {
        {"abc", true, "abc"},
        {"s3cret%20pass", true, "s3cret pass"},
        {"%2f%2F%3a%3A", true, "//::"},
        {"a+b", true, "a+b"},
        {"%00", true, std::string(1, '\0')},
        {"%ff", true, "\xff"},
        {"%", false, ""},
        {"ab%4", false, ""},
        {"%zz", false, ""},
        {"%4g", false, ""},
    };
    for (const decode_case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string decoded;
        EXPECT_EQ(c.ok, percent_decode(c.text, decoded));
        if (c.ok) {
            EXPECT_EQ(c.decoded, decoded);
        }
    }
}

// Only letters and digits stay as they are. Every other byte becomes "%" and two upper-case hex
// digits.
TEST(sandbox_percent, encoding_escapes_all_but_letters_and_digits_in_upper_case)
{
    EXPECT_EQ("6598%3A0031337%3AAbC%2B%2F%3D09af", percent_encode("6598:0031337:AbC+/=09af", true));
    // '~', '-', '_' and '.' are escaped too, though RFC 3986 lists them as unreserved.
    EXPECT_EQ("a%20b%7E%2D%5F%2E", percent_encode("a b~-_.", true));
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    std::string encoded = percent_encode(all, true);
    // Of the 256 byte values, only the 62 letters and digits stay one byte each. The other 194
    // take three, so the length is 62 + 582 = 644, and decoding gives all 256 bytes back in order.
    EXPECT_EQ(62u + 3u * (256u - 62u), encoded.size());
    std::string back;
    ASSERT_TRUE(percent_decode(encoded, back));
    EXPECT_EQ(all, back);
}

TEST(sandbox_fields, form_fields_keep_order_and_empty_pieces)
{
    // "b=2&a=1&&flag&c=x=y" gives five pieces. The gap between "&&" is a field with an empty name,
    // "flag" without "=" has an empty value, and only the first "=" splits, so c holds "x=y".
    std::vector<field> f = split_fields("b=2&a=1&&flag&c=x=y");
    ASSERT_EQ(5u, f.size());
    EXPECT_EQ("b", f[0].name);
    EXPECT_EQ("2", f[0].value);
    EXPECT_EQ("a", f[1].name);
    EXPECT_EQ("", f[2].name);
    EXPECT_EQ("flag", f[3].name);
    EXPECT_EQ("", f[3].value);
    EXPECT_EQ("c", f[4].name);
    EXPECT_EQ("x=y", f[4].value);
    // An empty text gives no fields at all, not one empty field.
    EXPECT_TRUE(split_fields("").empty());
    std::string value;
    EXPECT_TRUE(find_field(f, "a", value));
    EXPECT_EQ("1", value);
    EXPECT_FALSE(find_field(f, "z", value));
}

TEST(sandbox_fields, cookie_pieces_are_found_by_exact_name)
{
    struct cookie_case {
        std::string header;
        std::string name;
        bool found;
        std::string value;
    };
    // A name matches only whole and in the same case, so "XSSID" does not hold SSID and "ssid" is
    // not SSID. A blank after ';' and a missing ';' at the end are both taken.
    const std::vector<cookie_case> cases = {
        {"BF_SESSION=0031337_ab;BF_STAMP=xy;", "BF_SESSION", true, "0031337_ab"},
        {"BF_SESSION=0031337_ab;BF_STAMP=xy;", "BF_STAMP", true, "xy"},
        {"tmp=1; SSID=abc", "SSID", true, "abc"},
        {"SSID=abc;", "SSID", true, "abc"},
        {"XSSID=abc;", "SSID", false, ""},
        {"ssid=abc;", "SSID", false, ""},
        {"", "SSID", false, ""},
    };
    for (const cookie_case& c : cases) {
        SCOPED_TRACE(c.header + " / " + c.name);
        std::string value;
        EXPECT_EQ(c.found, find_cookie(c.header, c.name, value));
        if (c.found) {
            EXPECT_EQ(c.value, value);
        }
    }
}

TEST(sandbox_options, command_line_sets_each_setting)
{
    sandbox_settings s;
    std::string error;
    // No arguments gives the defaults, including the two built-in accounts checked below.
    ASSERT_TRUE(parse_options({}, s, error));
    EXPECT_EQ("127.0.0.1", s.listen_address);
    // An IPv4 listen address serves as the host unchanged.
    EXPECT_EQ("127.0.0.1", service_host(s));
    EXPECT_EQ(23801, s.platform_port);
    EXPECT_EQ(23802, s.proxy_port);
    EXPECT_EQ(23803, s.world_port);
    EXPECT_EQ("mixi.3gokushi.jp", s.interface_host);
    EXPECT_EQ(0u, s.page_bytes);
    EXPECT_EQ(10, s.read_timeout_seconds);
    EXPECT_FALSE(s.verbose);
    EXPECT_FALSE(s.no_fields);
    EXPECT_FALSE(s.delete_then_set);
    EXPECT_EQ(0, s.session_polls);
    EXPECT_EQ(0, s.maintenance_after);
    EXPECT_EQ(0, s.platform_down_after);
    EXPECT_EQ("", s.log_path);
    using accounts = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ((accounts{{"player@example.com", "village7"}, {"watcher@example.com", "s3cret pass"}}),
              s.accounts);
    EXPECT_EQ("", s.tls_certificate);
    EXPECT_EQ(0u, s.chunk_bytes);

    sandbox_settings t;
    // Every option in one command line. --tls takes two values, --account may repeat, and options
    // may come in any order.
    ASSERT_TRUE(parse_options({"--platform", "1001", "--proxy", "1002", "--world", "1003",
                               "--interface", "game.example:8080", "--page-bytes", "5000",
                               "--read-timeout", "2", "--verbose", "--session-polls", "5",
                               "--maintenance-after", "7", "--maintenance-seconds", "120",
                               "--platform-down-after", "9", "--platform-down-seconds", "3",
                               "--no-fields", "--delete-then-set", "--account", "a@x:p:w d",
                               "--log", "w.log",
                               "--account", "b@x:q", "--tls", "cert.pem", "key.pem", "--chunked", "7",
                               "--listen", "::1"},
                              t, error))
        << error;
    EXPECT_EQ(1001, t.platform_port);
    EXPECT_EQ(1002, t.proxy_port);
    EXPECT_EQ(1003, t.world_port);
    EXPECT_EQ("game.example:8080", t.interface_host);
    EXPECT_EQ(5000u, t.page_bytes);
    EXPECT_EQ(2, t.read_timeout_seconds);
    EXPECT_TRUE(t.verbose);
    EXPECT_TRUE(t.no_fields);
    EXPECT_TRUE(t.delete_then_set);
    EXPECT_EQ(5, t.session_polls);
    EXPECT_EQ(7, t.maintenance_after);
    EXPECT_EQ(120, t.maintenance_seconds);
    EXPECT_EQ(9, t.platform_down_after);
    EXPECT_EQ(3, t.platform_down_seconds);
    EXPECT_EQ("w.log", t.log_path);
    // Besides the built-in ones; the password is all after the first colon.
    ASSERT_EQ(4u, t.accounts.size());
    // Added accounts follow the two built-in ones in command-line order, so they sit at indexes 2
    // and 3.
    EXPECT_EQ((std::pair<std::string, std::string>("a@x", "p:w d")), t.accounts[2]);
    EXPECT_EQ((std::pair<std::string, std::string>("b@x", "q")), t.accounts[3]);
    EXPECT_EQ("cert.pem", t.tls_certificate);
    EXPECT_EQ("key.pem", t.tls_key);
    EXPECT_EQ(7u, t.chunk_bytes);
    EXPECT_EQ("::1", t.listen_address);
    // An IPv6 address is put in brackets for use as a host, as a host with a port needs in a URL.
    EXPECT_EQ("[::1]", service_host(t));

    // Free ports of the system's choosing: all three may say 0.
    sandbox_settings u;
    // 0 is taken on all three ports, though a fixed port may not repeat one already in use:
    // "--proxy 23801" below is refused because it equals the default platform port.
    ASSERT_TRUE(parse_options({"--platform", "0", "--proxy", "0", "--world", "0"}, u, error))
        << error;
    EXPECT_EQ(0, u.proxy_port);
}

TEST(sandbox_options, bad_command_lines_are_refused)
{
    // Each line fails on its own. It may have a number that is not plain decimal or is out of
    // range, or a missing value. It may give only one of a paired after/seconds setting, or 0 or
    // 86401 seconds. It may hold an account without a name or password, or an interface with a
    // quote or blank. It may ask for chunks of 0, above 1048576 or in hex, or give a listen
    // address that is not a bare numeric one.
    const std::vector<std::vector<std::string>> cases = {
        {"--platform", "abc"}, {"--platform", "-1"},    {"--world", "65536"},
        {"--proxy"},           {"--page-bytes", "-1"},  {"--read-timeout", "0"},
        {"--bogus", "1"},      {"--interface", "a\"b"}, {"--interface", "a b"},
        {"--proxy", "23801"},
        {"--session-polls", "0"},
        {"--maintenance-after", "3"},
        {"--maintenance-seconds", "3"},
        {"--maintenance-after", "3", "--maintenance-seconds", "0"},
        {"--maintenance-after", "3", "--maintenance-seconds", "86401"},
        {"--platform-down-after", "2"},
        {"--platform-down-after", "x", "--platform-down-seconds", "2"},
        {"--account", "a@x"}, {"--account", ":pw"}, {"--account", "a@x:"}, {"--account"},
        {"--log", ""}, {"--log"},
        {"--tls"},
        {"--tls", "cert.pem"},
        {"--tls", "cert.pem", ""},
        {"--chunked", "0"},
        {"--chunked", "1048577"},
        {"--chunked", "0x10"},
        {"--listen"}, {"--listen", ""}, {"--listen", "localhost"}, {"--listen", "[::1]"},
        {"--listen", "127.1"}, {"--listen", "::1 "},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        sandbox_settings s;
        std::string error;
        EXPECT_FALSE(parse_options(args, s, error));
        // Every refusal also leaves a message in error.
        EXPECT_FALSE(error.empty());
    }
}

TEST(sandbox_village, amounts_follow_the_clock)
{
    struct amount_case {
        long long seconds;
        village_amounts expected;
    };
    // The cases fit a steady rise from the first row. Wood gains 3 a second, stone and iron 2, and
    // rice 4, while population gains 1 per 10 whole seconds up to 900. So at 9 s wood is 1200 + 27
    // = 1227 and population is still 340. At 5600 s population is 340 + 560 = 900, where it stays.
    const std::vector<amount_case> cases = {
        {0, {1200, 980, 1500, 2200, 340}},
        {9, {1227, 998, 1518, 2236, 340}},
        {10, {1230, 1000, 1520, 2240, 341}},
        {5600, {18000, 12180, 12700, 24600, 900}},
        {100000, {301200, 200980, 201500, 402200, 900}},
    };
    for (const amount_case& c : cases) {
        SCOPED_TRACE(c.seconds);
        village_amounts a = amounts_after(c.seconds);
        EXPECT_EQ(c.expected.wood, a.wood);
        EXPECT_EQ(c.expected.stone, a.stone);
        EXPECT_EQ(c.expected.iron, a.iron);
        EXPECT_EQ(c.expected.rice, a.rice);
        EXPECT_EQ(c.expected.population, a.population);
    }
}

TEST(sandbox_village, page_is_padded_to_the_asked_size)
{
    village_amounts a = amounts_after(0);
    std::size_t plain = village_response(a, 0).body.size();
    // Two sizes just above the plain page, then larger ones, one of them odd.
    const std::vector<std::size_t> sizes = {plain + 100, plain + 1000, 100000, 1000003};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string body = village_response(a, size).body;
        EXPECT_EQ(size, body.size());
        std::string::size_type span = body.find("<span class=\"normal\" id=\"wood\">1200</span>");
        ASSERT_NE(std::string::npos, span);
        // The padding goes before the first resource span. The span sits further in than the
        // number of added bytes, so all of them come ahead of it.
        EXPECT_GT(span, size - plain);
        // The padding holds no other "normal" span and no second "ico_human", so a reader
        // searching the page finds the real markup first.
        EXPECT_EQ(span, body.find("<span class=\"normal\""));
        EXPECT_EQ(body.find("ico_human"), body.rfind("ico_human"));
    }
    // Asking for less than the plain page gives the plain page.
    EXPECT_EQ(plain, village_response(a, plain / 2).body.size());
}

} // namespace
