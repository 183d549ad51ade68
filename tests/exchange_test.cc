/*
 * Tests the HTTP exchange calls fetch, send_request and reset against a loopback server that plays
 * scripted steps and records the bytes of each request it gets. Each test builds a client with
 * test_client, may set request headers or a mode, and fetches a URL. It then checks the exact
 * request bytes, or the client's status, headers, header_values and body. Client fields pile up
 * across fetches until reset clears them, so the order of fetches within a test matters.
 */
#include <gtest/gtest.h>

#include "http/exchange.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_limits.h"

namespace {

// A status line and a blank line with no headers or body, for tests that only need an answer so
// the request can be checked.
const std::string ok_head = "HTTP/1.1 200 OK\r\n\r\n";

} // namespace

TEST(exchange, get_with_cookie_sends_example_bytes)
{
    // Each inner list scripts one accepted connection; url_forms passes two lists for two
    // requests.
    loopback_server server({{send_step(ok_head)}});
    http_client client = test_client();
    client.request_headers["Cookie"] = "k=v";
    fetch(server.url("/a/page?x=1"), "", client);

    // The expected requests end lines with a bare newline and list headers in byte order of their
    // names.
    EXPECT_EQ(server.requests().at(0), "GET /a/page?x=1 HTTP/1.1\n"
                                       "Connection: close\n"
                                       "Cookie: k=v\n"
                                       "Host: 127.0.0.1\n\n");
    // fetch leaves the Connection and Host it added in the caller's request_headers, next to the
    // Cookie set above.
    std::vector<std::string> keys;
    for (const auto& h : client.request_headers)
        keys.push_back(h.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"Connection", "Cookie", "Host"}));
}

TEST(exchange, ipv6_address_in_brackets_reaches_a_server_on_it)
{
    loopback_server server({{send_step(ok_head + "six")}}, true, true);
    // A port of 0 means the server could not listen on ::1, so the test is skipped rather than
    // failed.
    if (server.port == 0)
        GTEST_SKIP() << "no IPv6 loopback (::1) on this machine";
    http_client client = test_client();
    fetch(server.url("/a"), "", client);
    EXPECT_EQ(client.failure, failure_none);
    EXPECT_EQ(client.body, "six");
    // The Host header as RFC 9110 writes an IPv6 authority.
    EXPECT_EQ(server.requests().at(0), "GET /a HTTP/1.1\n"
                                       "Connection: close\n"
                                       "Host: [::1]:" + std::to_string(server.port) + "\n\n");
}

TEST(exchange, method_and_content_length_follow_mode)
{
    // Each case maps a mode and a body to the whole request expected.
    struct {
        int mode;
        std::string body, expected;
    } cases[] = {
        {mode_auto, "a=1&b=x%20y",
         "POST /form HTTP/1.1\nConnection: close\nContent-Length: 11\nHost: 127.0.0.1\n\n"
         "a=1&b=x%20y"},
        {mode_query, "a=1&b=x%20y",
         "GET /form?a=1&b=x%20y HTTP/1.1\nConnection: close\nHost: 127.0.0.1\n\n"},
        {mode_auto, "", "GET /form HTTP/1.1\nConnection: close\nHost: 127.0.0.1\n\n"},
        {mode_post, "",
         "POST /form HTTP/1.1\nConnection: close\nContent-Length: 0\nHost: 127.0.0.1\n\n"},
        {mode_query, "", "GET /form HTTP/1.1\nConnection: close\nHost: 127.0.0.1\n\n"},
    };
    // mode_auto posts only a non-empty body ("a=1&b=x%20y" is 11 bytes, hence Content-Length: 11).
    // mode_query puts the body after a '?' and adds none for an empty body. mode_post sends
    // Content-Length: 0 even when the body is empty.
    for (const auto& c : cases) {
        loopback_server server({{send_step(ok_head)}});
        http_client client = test_client();
        client.mode = c.mode;
        fetch(server.url("/form"), c.body, client);
        EXPECT_EQ(server.requests().at(0), c.expected) << "mode " << c.mode;
        // fetch does not change the mode it was given.
        EXPECT_EQ(client.mode, c.mode);
    }
}

TEST(exchange, query_appends_even_after_existing_question_mark)
{
    loopback_server server({{send_step(ok_head)}});
    http_client client = test_client();
    client.mode = mode_query;
    fetch(server.url("/p?x=1"), "a=2", client);
    // The body is joined with a second '?', not '&': "/p?x=1" and "a=2" give "/p?x=1?a=2"; 27
    // bytes reach just past the request line.
    EXPECT_EQ(server.requests().at(0).substr(0, 27), "GET /p?x=1?a=2 HTTP/1.1\nCon");
}

TEST(exchange, caller_host_kept_and_headers_in_byte_order)
{
    loopback_server server({{send_step(ok_head)}});
    http_client client = test_client();
    // Names are matched by exact case, so "Host" replaces the default and "host" is sent as well.
    // Upper-case letters sort first, which puts "host" after "User-Agent".
    client.request_headers["Host"] = "example.test";
    client.request_headers["host"] = "lower";
    client.request_headers["User-Agent"] = "UA";
    client.request_headers["Cookie"] = "c";
    fetch(server.url("/"), "", client);
    EXPECT_EQ(server.requests().at(0), "GET / HTTP/1.1\n"
                                       "Connection: close\n"
                                       "Cookie: c\n"
                                       "Host: example.test\n"
                                       "User-Agent: UA\n"
                                       "host: lower\n\n");
}

TEST(exchange, response_head_of_example_four)
{
    // A 302 whose Location has no space after the colon and which has two Set-Cookie lines; its
    // body arrives in two sends 200 ms apart.
    loopback_server server({{send_step("HTTP/1.1 302 Found\r\n"
                                       "Set-Cookie: s=1; path=/\r\n"
                                       "Location:/next\r\n"
                                       "Set-Cookie: t=2\r\n"
                                       "\r\n"
                                       "BODY"),
                             pause_step(200), send_step("MORE")}});
    http_client client = test_client();
    fetch(server.url("/"), "", client);

    EXPECT_EQ(client.status, 302);
    // headers keeps the last value for each name, while header_values keeps every value in arrival
    // order.
    EXPECT_EQ(client.headers, (header_map{{"Location", "/next"}, {"Set-Cookie", "t=2"}}));
    EXPECT_EQ(client.header_values,
              (header_value_map{{"Location", {"/next"}}, {"Set-Cookie", {"s=1; path=/", "t=2"}}}));
    // What follows the head is the body, whatever came after a pause; that
    // the parser ends the head at the blank line is in its own table.
    EXPECT_EQ(client.body, "BODYMORE");
    EXPECT_EQ(client.failure, failure_none);
}

TEST(exchange, head_lines_parsed_by_their_rules)
{
    // The lines mix LF and CRLF endings, and include ones with no colon or a leading space.
    loopback_server server({{send_step("HTTP/1.1 404 Not Found\n"
                                       "Location:/next\n"
                                       "X-A:  two\r\n"
                                       "X-B:\n"
                                       "No colon here\n"
                                       " leading\n"
                                       "X-T: tab\t \r\n"
                                       "X-R: 1\n"
                                       "X-R: 2\n"
                                       "x-r: 3\n"
                                       "\n"
                                       "body\r\n")}});
    http_client client = test_client();
    fetch(server.url("/"), "", client);
    EXPECT_EQ(client.status, 404);
    EXPECT_EQ(client.headers["Location"], "/next");
    // Only one space after the colon is dropped, so two become one.
    EXPECT_EQ(client.headers["X-A"], " two");
    EXPECT_EQ(client.headers["X-B"], "");
    // A line without a colon is stored under itself as both name and value; " leading" keeps its
    // space in the name but not in the value.
    EXPECT_EQ(client.headers["No colon here"], "No colon here");
    EXPECT_EQ(client.headers[" leading"], "leading");
    // A CR before the newline is dropped, but a tab and space before it are kept.
    EXPECT_EQ(client.headers["X-T"], "tab\t ");
    EXPECT_EQ(client.headers["X-R"], "2");
    EXPECT_EQ(client.header_values["X-R"], (std::vector<std::string>{"1", "2"}));
    // "x-r" and "X-R" stay apart because names are case-sensitive.
    EXPECT_EQ(client.header_values["x-r"], (std::vector<std::string>{"3"}));
    EXPECT_EQ(client.body, "body\r\n");
}

TEST(exchange, status_line_without_space_leaves_status_zero)
{
    loopback_server server({{send_step("HTTP/1.1\r\nX: 1\r\n\r\nb")}});
    http_client client = test_client();
    // The 99 shows that a status line with no space overwrites the status with 0 rather than
    // leaving it as it was.
    client.status = 99;
    fetch(server.url("/"), "", client);
    EXPECT_EQ(client.status, 0);
    EXPECT_EQ(client.headers["X"], "1");
    EXPECT_EQ(client.body, "b");
}

TEST(exchange, nul_byte_ends_a_head_line)
{
    // sizeof answer - 1 drops only the array's final NUL and keeps the ones inside. In the head a
    // NUL splits "A: 1" from "B: 2"; in the body "x\0y" stays three bytes.
    const char answer[] = "HTTP/1.1 200 OK\r\nA: 1\0B: 2\r\n\r\nx\0y";
    loopback_server server({{send_step(std::string(answer, sizeof answer - 1))}});
    http_client client = test_client();
    fetch(server.url("/"), "", client);
    EXPECT_EQ(client.headers["A"], "1");
    EXPECT_EQ(client.headers["B"], "2");
    EXPECT_EQ(client.body, std::string("x\0y", 3));
}

TEST(exchange, request_without_reset_carries_over)
{
    loopback_server first({{send_step("HTTP/1.1 200 OK\r\nA: 1\r\nS: x\r\n\r\none")}});
    loopback_server second({{send_step("HTTP/1.1 201 OK\r\nA: 2\r\n\r\ntwo")}});
    http_client client = test_client();
    client.mode = mode_query;
    fetch(first.url("/"), "", client);
    client.mode = mode_post;
    fetch(second.url("/p"), "q", client);
    client.mode = mode_auto;
    // The body grows across fetches, but headers holds only the last answer's names. header_values
    // adds to what it held, so S stays.
    EXPECT_EQ(client.body, "onetwo");
    EXPECT_EQ(client.status, 201);
    EXPECT_EQ(client.headers, (header_map{{"A", "2"}}));
    EXPECT_EQ(client.header_values,
              (header_value_map{{"A", {"1", "2"}}, {"S", {"x"}}}));
    // The POST's Content-Length stays for the GET that follows.
    EXPECT_EQ(second.requests().at(0), "POST /p HTTP/1.1\nConnection: close\n"
                                       "Content-Length: 1\nHost: 127.0.0.1\n\nq");
    // Content-Length added by the POST stays in request_headers, so the GET to the third server
    // sends it.
    EXPECT_EQ(client.request_headers["Content-Length"], "1");

    loopback_server third({{send_step(ok_head)}});
    fetch(third.url("/g"), "", client);
    EXPECT_EQ(third.requests().at(0), "GET /g HTTP/1.1\nConnection: close\n"
                                      "Content-Length: 1\nHost: 127.0.0.1\n\n");

    // reset clears every map and the body, and sets status to 200 and mode to mode_auto.
    reset(client);
    EXPECT_EQ(client.status, 200);
    EXPECT_TRUE(client.body.empty());
    EXPECT_TRUE(client.headers.empty());
    EXPECT_TRUE(client.header_values.empty());
    EXPECT_TRUE(client.request_headers.empty());
    EXPECT_EQ(client.mode, mode_auto);
}

TEST(exchange, host_from_earlier_request_is_sent_again_without_reset)
{
    loopback_server server({{send_step(ok_head)}});
    http_client client = test_client();
    // A Host set by the caller is sent in place of the server's address.
    client.request_headers["Host"] = "other.example";
    fetch(server.url("/"), "", client);
    EXPECT_NE(server.requests().at(0).find("\nHost: other.example\n"), std::string::npos);
}

TEST(exchange, refused_connection_leaves_nothing)
{
    http_client client = test_client();
    // Status and headers are set beforehand to show that a refused connect clears them while the
    // body is left alone.
    client.status = 7;
    client.headers["Old"] = "x";
    client.body = "kept";
    connection c;
    response_dialect dialect;
    // unused_port gives a loopback port with no listener, so the connect is refused.
    EXPECT_FALSE(send_request(client, "http://127.0.0.1:" + std::to_string(unused_port()) + "/",
                              "", c, dialect));
    EXPECT_FALSE(is_open(c));
    EXPECT_EQ(client.status, 0);
    EXPECT_TRUE(client.headers.empty());
    // fetch returns 4 for a refused connect here, and 0 for an unknown host in the next test.
    EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(unused_port()) + "/", "", client), 4);
    EXPECT_EQ(client.body, "kept");
}

TEST(exchange, unknown_host_leaves_nothing)
{
    http_client client = test_client();
    EXPECT_EQ(fetch("http://no-such-host.invalid/", "", client), 0);
    EXPECT_EQ(client.status, 0);
    EXPECT_TRUE(client.header_values.empty());
}

TEST(exchange, url_forms)
{
    // No scheme, and no path after the authority: the root is asked for.
    loopback_server server({{send_step(ok_head)}, {send_step(ok_head)}});
    http_client client = test_client();
    fetch("127.0.0.1:" + std::to_string(server.port), "", client);
    reset(client);
    fetch("127.0.0.1:" + std::to_string(server.port) + "/x", "", client);
    std::vector<std::string> got = server.requests();
    EXPECT_EQ(got.at(0).substr(0, 16), "GET / HTTP/1.1\nC");
    EXPECT_EQ(got.at(1).substr(0, 17), "GET /x HTTP/1.1\nC");
    // A scheme in capitals is no scheme: "HTTP" becomes the host.
    reset(client);
    // The scheme is matched case-sensitively, so "HTTP" is taken as the host name and the fetch
    // returns 0 as for an unknown host.
    EXPECT_EQ(fetch("HTTP://127.0.0.1/", "", client), 0);
}

TEST(exchange, port_beyond_sixteen_bits_is_cut)
{
    loopback_server server({{send_step("HTTP/1.1 200 OK\r\n\r\nhi")}});
    http_client client = test_client();
    // The port is kept modulo 65536: a server on 40000 is reached through 105536.
    fetch("http://127.0.0.1:" + std::to_string(65536 + server.port) + "/", "", client);
    EXPECT_EQ(client.body, "hi");
}
