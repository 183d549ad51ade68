#include <gtest/gtest.h>

#include "http/address.h"

namespace {

std::string hex_bytes(const ip_address& a)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < (a.version == 6 ? 16 : 4); ++i) {
        text += digits[a.bytes[static_cast<std::size_t>(i)] >> 4];
        text += digits[a.bytes[static_cast<std::size_t>(i)] & 15];
    }
    return text;
}

} // namespace

TEST(address, ipv4_in_the_forms_inet_addr_reads)
{
    struct {
        std::string text;
        std::string bytes; // "" when it is no IPv4 address
    } cases[] = {
        {"127.0.0.1", "7f000001"},
        {"127.1", "7f000001"},
        {"127.0.1", "7f000001"},
        {"0x7f.1", "7f000001"},
        {"0X7F.0.0.1", "7f000001"},
        {"0177.0.0.1", "7f000001"},
        {"2130706433", "7f000001"},
        {"0x7f000001", "7f000001"},
        {"10.0x10000", "0a010000"},
        {"0", "00000000"},
        {"255.255.255.255", "ffffffff"},
        {"1.2.65535", "0102ffff"},
        {"", ""},
        {".", ""},
        {"1.", ""},
        {".1", ""},
        {"1..2", ""},
        {"1.2.3.4.5", ""},
        {"256.1", ""},
        {"1.2.65536", ""},
        {"4294967296", ""},
        {"08", ""},
        {"0x", ""},
        {"0xg", ""},
        {"127.0.0.1 ", ""},
        {"1.2.3.a", ""},
        {"localhost", ""},
        {"::1", ""},
    };
    for (const auto& c : cases) {
        ip_address a;
        bool found = ipv4_address(c.text, a);
        EXPECT_EQ(found, !c.bytes.empty()) << c.text;
        if (found) {
            EXPECT_EQ(a.version, 4) << c.text;
            EXPECT_EQ(hex_bytes(a), c.bytes) << c.text;
        }
    }
}

TEST(address, ipv6_as_rfc_4291_writes_it)
{
    struct {
        std::string text;
        std::string bytes; // "" when it is no IPv6 address
    } cases[] = {
        {"::1", "00000000000000000000000000000001"},
        {"::", "00000000000000000000000000000000"},
        {"1::", "00010000000000000000000000000000"},
        {"fe80::1:2", "fe800000000000000000000000010002"},
        {"1:2:3:4:5:6:7:8", "00010002000300040005000600070008"},
        {"1:2:3:4:5:6::8", "00010002000300040005000600000008"},
        {"ABCD:ef01::", "abcdef01000000000000000000000000"},
        {"::ffff:127.0.0.1", "00000000000000000000ffff7f000001"},
        {"1:2:3:4:5:6:1.2.3.4", "00010002000300040005000601020304"},
        {"", ""},
        {":", ""},
        {":::", ""},
        {":1::2", ""},
        {"1::2:", ""},
        {"1::2::3", ""},
        {"1:2:3:4:5:6:7", ""},
        {"1:2:3:4:5:6:7:8:9", ""},
        {"1:2:3:4:5:6:7:8::", ""},
        {"::1:2:3:4:5:6:7:8", ""},
        {"12345::", ""},
        {"g::", ""},
        {"::1%lo", ""},
        {"[::1]", ""},
        {"::127.0.0.01", ""},
        {"::127.1", ""},
        {"::256.0.0.1", ""},
        {"1:2:3:4:5:6:7:1.2.3.4", ""},
        {"::1.2.3.4:5", ""},
        {"127.0.0.1", ""},
    };
    for (const auto& c : cases) {
        ip_address a;
        bool found = ipv6_address(c.text, a);
        EXPECT_EQ(found, !c.bytes.empty()) << c.text;
        if (found) {
            EXPECT_EQ(a.version, 6) << c.text;
            EXPECT_EQ(hex_bytes(a), c.bytes) << c.text;
        }
    }
}
