// The world under TLS and with chunked answers: the same pages as the plain
// world, framed differently.
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/test_client.h"
#include "sandbox/test_steps.h"
#include "sandbox/test_tls_client.h"

namespace {

// Throw-away certificates, made anew for each test's process.
class sandbox_tls : public ::testing::Test {
protected:
    // The process id makes the directory unique, so test processes that run at once never share
    // certificate files.
    std::string dir;
    void SetUp() override
    {
        dir = ::testing::TempDir() + "sandbox_certs_" + std::to_string(getpid());
        // Single quotes keep a directory path with spaces as one shell argument.
        std::string command = std::string(MAKE_CERTS_PATH) + " '" + dir + "'";
        // A nonzero exit from the certificate script is a fatal failure in SetUp, and gtest then
        // skips the test body.
        ASSERT_EQ(0, std::system(command.c_str()));
    }
    // TearDown runs even when SetUp failed, so the directory is removed in every case.
    void TearDown() override { EXPECT_EQ(0, std::system(("rm -rf '" + dir + "'").c_str())); }
    std::vector<std::string> tls_options(const char* name = "server") const
    {
        // The option is "--tls" followed by the certificate, then the key; the default pair is
        // server.pem and server.key.
        return {"--tls", dir + "/" + name + ".pem", dir + "/" + name + ".key"};
    }
    bool start_tls(sandbox_process& box, std::vector<std::string> extra = {}) const
    {
        // The TLS options come first and the extra ones after them, so extra carries only the
        // test's own settings.
        std::vector<std::string> options = tls_options();
        options.insert(options.end(), extra.begin(), extra.end());
        // The root this box's TLS clients verify against is set before the start, so it is in
        // place for every exchange made with the box.
        box.ca_file = dir + "/ca.pem";
        return start_sandbox(box, options);
    }
};

// Amounts grow with the seconds since each world started: two worlds give
// the same page up to its digits.
std::string without_digits(std::string page)
{
    // Each digit becomes one '#', so "1203" turns into "####". Amounts with the same number of
    // digits then compare equal, but "999" and "1002" still differ in length.
    for (char& c : page)
        if (c >= '0' && c <= '9')
            c = '#';
    return page;
}

// The standard chunked coding in chunks of n bytes, for comparison on the
// wire: a lenient reader would take LF alone or a missing last chunk.
std::string chunks_of(const std::string& body, std::size_t n)
{
    // Each piece is at most n bytes, and only the last can be shorter. Its size is written in
    // lowercase hex without leading zeros. For "abcdefghij" with n = 4 the result is
    // "4\r\nabcd\r\n4\r\nefgh\r\n2\r\nij\r\n0\r\n\r\n". An empty body gives only "0\r\n\r\n". n
    // must be above zero, because with 0 the loop never advances.
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += n) {
        std::string piece = body.substr(at, n);
        std::ostringstream size;
        size << std::hex << piece.size();
        out += size.str() + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

std::string ready_line_of(const char* scheme, const sandbox_process& box)
{
    // The addresses come in the order platform, proxy, world. The plain world passes an empty
    // scheme, so its addresses are bare host:port.
    return std::string("# sandbox ready platform=") + scheme + "127.0.0.1:" +
        std::to_string(box.platform_port) + " proxy=" + scheme + "127.0.0.1:" +
        std::to_string(box.proxy_port) + " world=" + scheme + "127.0.0.1:" +
        std::to_string(box.world_port) + "\n";
}

TEST_F(sandbox_tls, ready_line_and_frame_address_carry_the_scheme_only_under_tls)
{
    sandbox_process plain, tls;
    ASSERT_TRUE(start_sandbox(plain, {}));
    ASSERT_TRUE(start_tls(tls));
    EXPECT_EQ(ready_line_of("", plain), plain.ready_line);
    EXPECT_EQ(ready_line_of("https://", tls), tls.ready_line);

    EXPECT_NE(std::string::npos,
              app_page(plain, sign_in(plain))
                  .body.find("<iframe src=\"http://127.0.0.1:" + std::to_string(plain.proxy_port) +
                             "/gadgets/ifr?"));
    EXPECT_NE(std::string::npos,
              app_page(tls, sign_in(tls))
                  .body.find("<iframe src=\"https://127.0.0.1:" + std::to_string(tls.proxy_port) +
                             "/gadgets/ifr?"));
}

TEST_F(sandbox_tls, the_whole_way_in_over_tls_gives_the_plain_pages)
{
    sandbox_process plain, tls;
    // Both boxes pad pages to the same size, so their bodies can be compared.
    ASSERT_TRUE(start_sandbox(plain, {"--page-bytes", "20000"}));
    ASSERT_TRUE(start_tls(tls, {"--page-bytes", "20000"}));

    std::string request = request_text("GET", "/login.pl", {});
    // The request is the plain request text sent over a verified TLS connection. The answer must
    // show a finished handshake and a close_notify from the server before its bytes are parsed.
    tls_answer raw = tls_round_trip(tls.platform_port, request, tls.ca_file);
    EXPECT_TRUE(raw.handshake);
    EXPECT_TRUE(raw.close_notify);
    EXPECT_EQ(round_trip(plain.platform_port, request).body, parse_raw_response(raw.bytes).body);

    // The steps send CR LF heads over TLS.
    std::string ssid = enter_world(tls);
    ASSERT_FALSE(ssid.empty());
    raw_response page = village(tls, ssid, test_agent);
    EXPECT_TRUE(framed(page));
    EXPECT_TRUE(read_village(page.body).found);
    // The padding holds under TLS too: the village body is exactly the 20000 bytes asked for.
    EXPECT_EQ(20000u, page.body.size());
    // Both pages are masked because each world's amounts depend on its own seconds since start.
    EXPECT_EQ(without_digits(village(plain, enter_world(plain), test_agent).body),
              without_digits(page.body));
}

TEST_F(sandbox_tls, tls_services_refuse_what_is_not_tls_and_keep_serving)
{
    sandbox_process tls;
    ASSERT_TRUE(start_tls(tls));
    const int ports[] = {tls.platform_port, tls.proxy_port, tls.world_port};
    for (int port : ports) {
        SCOPED_TRACE(port);
        raw_response plain = round_trip(port, request_text("GET", "/login.pl", {}));
        // A plain HTTP request to a TLS port gets no parsable answer, which shows as status 0, and
        // no HTML.
        EXPECT_EQ(0, plain.status);
        EXPECT_EQ(std::string::npos, plain.body.find("<html"));
        // A client that does not trust the root gets no answer either.
        tls_answer untrusted =
            tls_round_trip(port, request_text("GET", "/", {}), dir + "/untrusted.pem");
        // untrusted.pem is a root the server's certificate does not chain to, so the handshake
        // fails and no bytes arrive.
        EXPECT_FALSE(untrusted.handshake);
        EXPECT_EQ("", untrusted.bytes);
    }
    // After the refused connections on every port, the whole way into the world still works.
    EXPECT_FALSE(enter_world(tls).empty());
}

TEST_F(sandbox_tls, unusable_certificate_or_key_ends_the_world_at_start)
{
    // The four cases are a missing certificate, a missing key, a key that does not belong to
    // server.pem, and a key file given as the certificate.
    const std::vector<std::vector<std::string>> cases = {
        {"--tls", dir + "/missing.pem", dir + "/server.key"},
        {"--tls", dir + "/server.pem", dir + "/missing.key"},
        {"--tls", dir + "/server.pem", dir + "/untrusted.key"},
        {"--tls", dir + "/server.key", dir + "/server.key"},
    };
    // args is a copy, so inserting the port options leaves the cases untouched.
    for (std::vector<std::string> args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        args.insert(args.begin(), {"--platform", "0", "--proxy", "0", "--world", "0"});
        // Each bad setup must end the process with exit code 1 within the bound given to
        // run_sandbox_to_exit.
        EXPECT_EQ(1, run_sandbox_to_exit(args, 5000));
    }
}

// Sign-in page and village page, chunked, plain and under TLS, against the
// unchunked plain world.
TEST_F(sandbox_tls, chunked_answers_decode_to_the_plain_body)
{
    struct chunk_case {
        const char* chunk_bytes;
        bool tls;
    };
    // 1 byte is the smallest chunk, 7 is shorter than any resource span, and 100000 exceeds the
    // 6000-byte village page, so that page arrives as a single chunk. TLS is crossed with two of
    // the sizes.
    const chunk_case cases[] = {{"1", false}, {"7", false}, {"7", true}, {"4096", true},
                                {"100000", false}};
    sandbox_process plain;
    ASSERT_TRUE(start_sandbox(plain, {"--page-bytes", "6000"}));
    const std::string sign_in_page =
        round_trip(plain.platform_port, request_text("GET", "/login.pl", {})).body;
    const std::string village_page =
        without_digits(village(plain, enter_world(plain), test_agent).body);
    // A resource span is an id of lowercase letters and a closing tag around its digits. Even the
    // shortest match is longer than 7 bytes.
    const std::regex span("id=\"[a-z]+\">[0-9]+</span>");

    for (const chunk_case& c : cases) {
        SCOPED_TRACE(std::string(c.chunk_bytes) + (c.tls ? " tls" : " plain"));
        sandbox_process box;
        std::vector<std::string> extra = {"--chunked", c.chunk_bytes, "--page-bytes", "6000"};
        ASSERT_TRUE(c.tls ? start_tls(box, extra) : start_sandbox(box, extra));

        raw_response login = exchange(box, box.platform_port, request_text("GET", "/login.pl", {}));
        // The header must appear exactly once, as "chunked", with no Content-Length beside it.
        EXPECT_EQ(std::vector<std::string>{"chunked"}, header_values(login, "Transfer-Encoding"));
        EXPECT_TRUE(header_values(login, "Content-Length").empty());
        EXPECT_TRUE(login.last_chunk);
        EXPECT_EQ(sign_in_page, login.body);
        // The raw wire body must equal the strict coding exactly: CR LF everywhere, chunk sizes of
        // the configured length and a final zero chunk.
        EXPECT_EQ(chunks_of(sign_in_page, std::stoul(c.chunk_bytes)), login.chunked_body);

        // The whole way in reads chunked answers too.
        raw_response page = village(box, enter_world(box), test_agent);
        ASSERT_TRUE(page.last_chunk);
        EXPECT_EQ(village_page, without_digits(page.body));
        EXPECT_TRUE(read_village(page.body).found);
        // With short chunks no resource span arrives in one piece.
        if (std::string(c.chunk_bytes) == "7") {
            int spans = 0;
            for (std::sregex_iterator m(page.body.begin(), page.body.end(), span), end; m != end;
                 ++m, ++spans)
                EXPECT_EQ(std::string::npos, page.chunked_body.find(m->str())) << m->str();
            // The village page carries four resource spans.
            EXPECT_EQ(4, spans);
        }
    }
}

} // namespace
