// The protocol a server chose by ALPN, read from its ServerHello as bytes
// on the wire (tls_test.cc reads the ones OpenSSL's server sends).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/server_hello.h"

namespace {

std::string be(std::size_t n, int size)
{
    std::string out;
    for (int i = size - 1; i >= 0; --i)
        out += static_cast<char>(n >> (8 * i) & 0xff);
    return out;
}

std::string extension(int type, const std::string& data)
{
    return be(type, 2) + be(data.size(), 2) + data;
}

std::string alpn(const std::string& name)
{
    return extension(16, be(name.size() + 1, 2) + be(name.size(), 1) + name);
}

// A ServerHello message, its header included, with a session id of
// session_id_size bytes; no extensions block at all when extensions is null.
std::string hello(const std::string* extensions, int session_id_size = 32, int type = 2)
{
    std::string body = "\x03\x03" + std::string(32, 'r') + be(session_id_size, 1) +
                       std::string(session_id_size, 's') + "\xc0\x2f" + std::string(1, '\0');
    if (extensions)
        body += be(extensions->size(), 2) + *extensions;
    return be(type, 1) + be(body.size(), 3) + body;
}

std::string record(int type, const std::string& payload)
{
    return be(type, 1) + "\x03\x03" + be(payload.size(), 2) + payload;
}

} // namespace

TEST(server_hello, alpn_choice_from_the_records_in_the_clear)
{
    const std::string reneg = extension(0xff01, std::string(1, '\0'));
    const std::string h2 = reneg + alpn("h2") + extension(23, "");
    const std::string http11 = alpn("http/1.1");
    const std::string none = reneg + extension(23, "");
    const std::string empty;
    // An ALPN extension whose name runs past its end.
    const std::string overlong = extension(16, std::string("\x00\x05\x09" "h2xx", 7));
    const std::string certificate = be(11, 1) + be(3, 3) + std::string(3, '\0');
    const std::string ccs = record(20, "\x01");
    struct {
        const char* name;
        std::string bytes;
        std::string chosen;
    } cases[] = {
        {"h2", record(22, hello(&h2)), "h2"},
        {"http/1.1", record(22, hello(&http11)), "http/1.1"},
        {"no session id", record(22, hello(&h2, 0)), "h2"},
        {"no ALPN extension", record(22, hello(&none)), ""},
        {"an empty extensions block", record(22, hello(&empty)), ""},
        {"no extensions block", record(22, hello(nullptr)), ""},
        {"a name past its extension", record(22, hello(&overlong)), ""},
        {"further messages and records", record(22, hello(&h2) + certificate) + ccs + record(22, "x"), "h2"},
        // A ServerHello in records of its own, split at any byte.
        {"split across records", record(22, hello(&h2).substr(0, 50)) + record(22, hello(&h2).substr(50)),
         "h2"},
        {"a record cut short", record(22, hello(&h2)).substr(0, 60), ""},
        {"a message cut short", record(22, hello(&h2).substr(0, 60)), ""},
        // What follows a record of another type may be encrypted.
        {"after ChangeCipherSpec", ccs + record(22, hello(&h2)), ""},
        {"after an alert", record(21, "\x02\x28") + record(22, hello(&h2)), ""},
        {"a ClientHello", record(22, hello(&h2, 32, 1)), ""},
        {"nothing", "", ""},
        {"plain HTTP", "HTTP/1.1 400 Bad Request\r\n\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(server_hello_alpn(c.bytes), c.chosen);
    }
}
