// The rule for the names of a server's certificate, on plain data: the one
// the Schannel back-end checks with, and that OpenSSL's flags give
// (tls_test.cc runs the same names on certificates, on both back-ends).
#include <gtest/gtest.h>

#include "http/cert_name.h"

TEST(cert_name, dns_names_against_hosts)
{
    using namespace std::string_literals;
    struct {
        std::string pattern, host;
        bool matches;
    } cases[] = {
        {"a.b.example.test", "a.b.example.test", true},
        {"A.B.Example.TEST", "a.b.example.test", true},
        {"a.b.example.test", "b.example.test", false},
        {"a.b.example.test", "a.b.example.test.", false},
        // A wildcard stands for one whole left-most label, never less or more.
        {"*.b.example.test", "a.b.example.test", true},
        {"*.b.example.test", "xn--bcher-kva.b.example.test", true},
        {"*.b.example.test", "b.example.test", false},
        {"*.b.example.test", "x.a.b.example.test", false},
        {"*.b.example.test", ".b.example.test", false},
        {"*.example.test", "ab.example.test", true},
        {"a*.b.example.test", "ab.b.example.test", false},
        {"*a.b.example.test", "ba.b.example.test", false},
        {"a*b.example.test", "axb.example.test", false},
        {"a.*.example.test", "a.b.example.test", false},
        {"*.*.example.test", "a.b.example.test", false},
        // Nothing whose rest is a single label: "*.test" would cover a
        // whole top-level domain.
        {"*.test", "ab.test", false},
        {"*.", "ab.", false},
        {"*", "ab", false},
        // A label of the rest that is not a host's.
        {"*.b_c.example.test", "a.b_c.example.test", false},
        {"*.-b.example.test", "a.-b.example.test", false},
        {"*..example.test", "a..example.test", false},
        {"*.b.example.test", "a_1.b.example.test", false},
        // A NUL ends the name where text ends at NUL, as another name.
        {"a.b.example.test\0.evil.test"s, "a.b.example.test", false},
        {"a.b.example.test\0"s, "a.b.example.test", false},
        {"*.b.example.test\0.evil.test"s, "a.b.example.test", false},
        {"a.b.example.test", "a.b.example.test\0.evil.test"s, false},
        {"", "", false},
        {"", "a.test", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dns_name_matches(c.pattern, c.host), c.matches)
            << "\"" << c.pattern << "\" for " << c.host;
}

namespace {

// The DER of a subjectAltName: a SEQUENCE of the given GeneralNames.
std::string alt_names(const std::string& names)
{
    return std::string("\x30", 1) + static_cast<char>(names.size()) + names;
}

// A GeneralName of the given tag, shorter than 128 bytes.
std::string general_name(char tag, const std::string& value)
{
    return std::string(1, tag) + static_cast<char>(value.size()) + value;
}

std::string dns(const std::string& name) { return general_name('\x82', name); }

std::string ip(const std::string& bytes) { return general_name('\x87', bytes); }

bool names_of(const std::string& der, const std::string& host)
{
    cert_alt_names names;
    return read_alt_names(reinterpret_cast<const unsigned char*>(der.data()), der.size(), names) &&
           names_host(names, host);
}

} // namespace

TEST(cert_name, alternative_names_against_hosts)
{
    using namespace std::string_literals;
    const std::string loopback = "\x7f\x00\x00\x01"s;
    const std::string v6_loopback = std::string(15, '\0') + "\x01";
    const std::string v6_documentation = "\x20\x01\x0d\xb8"s + std::string(11, '\0') + "\x05";
    // A name given as an e-mail address, [1] IA5String, and one as a
    // directory name, [4], both skipped.
    const std::string others = "\x81\x08" "a@b.test" "\xa4\x02\x30\x00"s;
    struct {
        const char* name;
        std::string der, host;
        bool matches;
    } cases[] = {
        {"a DNS name", alt_names(dns("a.test")), "a.test", true},
        {"the second DNS name", alt_names(dns("b.test") + dns("a.test")), "a.test", true},
        {"after other kinds", alt_names(others + dns("a.test")), "a.test", true},
        {"an address", alt_names(ip(loopback)), "127.0.0.1", true},
        {"another address", alt_names(ip("\x7f\x00\x00\x02"s)), "127.0.0.1", false},
        // An address is matched by addresses alone, a name by names alone.
        {"an address as a DNS name", alt_names(dns("127.0.0.1")), "127.0.0.1", false},
        {"a name given an address", alt_names(ip(loopback)), "localhost", false},
        // A short form is the address it stands for, as the connection
        // reads it, and never a name.
        {"the address in a short form", alt_names(ip(loopback)), "127.1", true},
        {"the address in hexadecimal", alt_names(ip(loopback)), "0x7f000001", true},
        {"a short form as a DNS name", alt_names(dns("127.1")), "127.1", false},
        {"an IPv6 address", alt_names(ip(std::string(15, '\0') + "\x01")), "127.0.0.1", false},
        // IPv6 as written in a URL's brackets, without them; any spelling of
        // the same address.
        {"the IPv6 loopback", alt_names(ip(v6_loopback)), "::1", true},
        {"the IPv6 loopback in full", alt_names(ip(v6_loopback)), "0:0:0:0:0:0:0:1", true},
        {"after an IPv4 address", alt_names(ip(loopback) + ip(v6_documentation)), "2001:db8::5", true},
        {"another IPv6 address", alt_names(ip(v6_documentation)), "2001:db8::6", false},
        {"an IPv4 address given IPv6", alt_names(ip(loopback)), "::ffff:127.0.0.1", false},
        {"an IPv6 address as a DNS name", alt_names(dns("::1")), "::1", false},
        {"in brackets", alt_names(ip(v6_loopback)), "[::1]", false},
        {"a DNS name with a NUL", alt_names(dns("a.test\0.evil.test"s)), "a.test", false},
        {"no names", alt_names(""), "a.test", false},
        {"the long form of a length", "\x30\x81\x08"s + dns("a.test"), "a.test", true},
        // Not well formed: nothing is taken from it.
        {"cut short", alt_names(dns("a.test")).substr(0, 7), "a.test", false},
        {"a name past its list", "\x30\x02"s + dns("a.test"), "a.test", false},
        {"bytes after the list", alt_names(dns("a.test")) + "\x00"s, "a.test", false},
        {"not a list", "\x31\x08"s + dns("a.test"), "a.test", false},
        {"a length of five bytes", "\x30\x85\x00\x00\x00\x00\x08"s + dns("a.test"), "a.test", false},
        {"empty", "", "a.test", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names_of(c.der, c.host), c.matches) << c.name;
}
