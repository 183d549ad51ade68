#include <gtest/gtest.h>

#include <chrono>

#include "http/http_client.h"
#include "tests/support/fixtures.h"

namespace {

const std::string head = "HTTP/1.1 200 OK\r\nA: 1\r\n\r\n";

} // namespace

TEST(fetch, reads_every_body_byte_to_the_close)
{
    std::string body = std::string("line\r\n\0nul\n", 11) + "5\r\nchunk\r\n0\r\n\r\n" + "no end";
    loopback_server server({{send_step(head), pause_step(50), send_step(body)}});
    http_client client = test_client();
    EXPECT_EQ(fetch(server.url("/"), "", client), static_cast<std::int32_t>(body.size()));
    EXPECT_EQ(client.body, body);
}

TEST(fetch, plain_chunked_body_keeps_its_bytes)
{
    // Plain peers have always had the body as it came; HTTPS ones have it
    // decoded.
    const std::string body = "5\r\nchunk\r\n0\r\n\r\n";
    loopback_server server({answer({"Transfer-Encoding: chunked"}, body)});
    http_client client = test_client();
    fetch(server.url("/"), "", client);
    EXPECT_EQ(client.body, body);
}

TEST(fetch, appends_without_reset)
{
    loopback_server server({{send_step(head + "one\n")}, {send_step(head + "two")}});
    http_client client = test_client();
    fetch(server.url("/"), "", client);
    EXPECT_EQ(fetch(server.url("/"), "", client), 7);
    EXPECT_EQ(client.body, "one\ntwo");
}

TEST(fetch, page_of_announced_length_takes_that_room_and_no_more)
{
    // The end of the stream is met without growing a full body, so no copy
    // of a large page stands beside it.
    const std::string page(1 << 20, 'p');
    loopback_server server({{send_step("HTTP/1.1 200 OK\r\nContent-Length: " +
                                       std::to_string(page.size()) + "\r\n\r\n" + "pp"),
                             pause_step(20), send_step(page.substr(2))}});
    http_client client = test_client();
    fetch(server.url("/"), "", client);
    EXPECT_EQ(client.body, page);
    EXPECT_EQ(client.body.capacity(), page.size());
}

TEST(fetch, breaks_in_head_or_body_keep_what_arrived)
{
    struct {
        const char* name;
        std::vector<server_step> script;
        int status;
        header_value_map headers;
        std::string body;
    } cases[] = {
        {"close after status line", {send_step("HTTP/1.1 200 OK\r\n"), close_step()}, 200, {}, ""},
        // A head line the connection ended is not kept.
        {"close in a head line",
         {send_step("HTTP/1.1 200 OK\r\nA: 1\r\nB: par"), close_step()},
         200,
         {{"A", {"1"}}},
         ""},
        {"reset in a head line",
         {send_step("HTTP/1.1 200 OK\r\nA: 1\r\nB: par"), pause_step(100), reset_step()},
         200,
         {{"A", {"1"}}},
         ""},
        {"close in the status line", {send_step("HTTP/1.1 200 OK"), close_step()}, 0, {}, ""},
        {"close in the body", {send_step(head + "ab\ncd"), close_step()}, 200, {{"A", {"1"}}}, "ab\ncd"},
        {"reset in the body",
         {send_step(head + "ab\ncd"), pause_step(100), reset_step()},
         200,
         {{"A", {"1"}}},
         "ab\ncd"},
        {"close before anything", {close_step()}, 0, {}, ""},
    };
    for (const auto& c : cases) {
        loopback_server server({c.script});
        http_client client = test_client();
        client.body = "old:";
        fetch(server.url("/"), "", client);
        EXPECT_EQ(client.status, c.status) << c.name;
        EXPECT_EQ(client.header_values, c.headers) << c.name;
        EXPECT_EQ(client.body, "old:" + c.body) << c.name;
    }
}

TEST(fetch, stalled_server_ends_at_time_limit)
{
    struct {
        const char* name;
        std::vector<server_step> script;
        std::string body;
    } cases[] = {
        {"stall before the head", {stall_step()}, ""},
        {"stall in the head", {send_step("HTTP/1.1 200 OK\r\nA: 1\r\n"), stall_step()}, ""},
        {"stall in the body", {send_step(head + "part"), stall_step()}, "part"},
    };
    for (const auto& c : cases) {
        loopback_server server({c.script});
        http_client client = test_client();
        client.limits.deadline_ms = 300;
        auto start = std::chrono::steady_clock::now();
        fetch(server.url("/"), "", client);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(client.failure, failure_timeout) << c.name;
        EXPECT_EQ(client.body, c.body) << c.name;
        // Ten times the limit: a guard against a client that hangs, with a
        // margin no loaded machine uses up.
        EXPECT_LT(took, std::chrono::seconds(3)) << c.name;
        EXPECT_GE(took, std::chrono::milliseconds(250)) << c.name;
        // The server sees the close: the socket was given up, not leaked.
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST(fetch, body_past_the_bound_keeps_exactly_the_bound)
{
    struct {
        const char* name;
        std::string body;
        std::string expected;
    } cases[] = {
        {"one long line", std::string(5000, 'x'), std::string(1000, 'x')},
        {"many lines", std::string(3000, '\n'), std::string(1000, '\n')},
        {"exactly the bound", std::string(1000, 'y'), std::string(1000, 'y')},
        {"under the bound", "short\n", "short\n"},
    };
    for (const auto& c : cases) {
        // The server keeps the connection open after the body: the bound,
        // not the close, must end the read.
        loopback_server server({{send_step(head + c.body), stall_step()}});
        http_client client = test_client();
        client.limits.body_bytes = 1000;
        client.limits.deadline_ms = c.body.size() < 1000 ? 200 : 20000;
        fetch(server.url("/"), "", client);
        EXPECT_EQ(client.body, c.expected) << c.name;
        // The bound ended the read, long before the time limit would have.
        EXPECT_EQ(client.failure, c.body.size() < 1000 ? failure_timeout : failure_none) << c.name;
    }
}

TEST(fetch, endless_head_is_cut_at_the_bound)
{
    loopback_server server({{send_step("HTTP/1.1 200 OK\r\nX: " + std::string(5000, 'h')),
                             stall_step()}});
    http_client client = test_client();
    client.limits.head_bytes = 1000;
    fetch(server.url("/"), "", client);
    // The bound ended the read, not the minute of the time limit.
    EXPECT_EQ(client.failure, failure_head_too_long);
    EXPECT_EQ(client.status, 200);
    EXPECT_LE(client.header_values["X"].at(0).size(), 1000u);
    EXPECT_TRUE(client.body.empty());
}

TEST(fetch, flood_of_tiny_head_lines_is_cut_at_the_bound)
{
    // Every stored line costs memory beyond its bytes; empty-named lines
    // must not pass the bound by being short.
    std::string flood;
    for (int i = 0; i < 5000; ++i)
        flood += ":\n";
    loopback_server server({{send_step("HTTP/1.1 200 OK\n" + flood), stall_step()}});
    http_client client = test_client();
    client.limits.head_bytes = 6400;
    fetch(server.url("/"), "", client);
    // The bound ended the read, not the minute of the time limit.
    EXPECT_EQ(client.failure, failure_head_too_long);
    EXPECT_GT(client.header_values[""].size(), 50u);
    EXPECT_LE(client.header_values[""].size(), 100u);
}

TEST(fetch, head_cut_at_its_blank_line_gives_no_stray_body_byte)
{
    // The bound leaves room for the blank line's CR alone: that is no blank
    // line, and its LF must not turn up as the first body byte.
    const std::string status = "HTTP/1.1 200 OK\r", header = "A: 1\r";
    loopback_server server({{send_step(status + "\n" + header + "\n\r\nbody"), stall_step()}});
    http_client client = test_client();
    client.limits.head_bytes = status.size() + 64 + header.size() + 64 + 1;
    fetch(server.url("/"), "", client);
    EXPECT_EQ(client.header_values["A"], std::vector<std::string>{"1"});
    EXPECT_EQ(client.body, "");
}

TEST(post_form, encodes_values_in_key_order)
{
    struct {
        int mode;
        form_fields fields;
        std::string expected;
    } cases[] = {
        {mode_auto,
         {{"b", "x y"}, {"a", "1"}},
         "POST /f HTTP/1.1\nConnection: close\nContent-Length: 11\nHost: 127.0.0.1\n\na=1&b=x%20y"},
        {mode_auto, {}, "GET /f HTTP/1.1\nConnection: close\nHost: 127.0.0.1\n\n"},
        {mode_query,
         {{"next_url", "/home.pl"}, {"Zed", ""}},
         "GET /f?Zed=&next_url=%2fhome%2epl HTTP/1.1\nConnection: close\nHost: 127.0.0.1\n\n"},
        {mode_post, {}, "POST /f HTTP/1.1\nConnection: close\nContent-Length: 0\nHost: 127.0.0.1\n\n"},
        {mode_auto,
         {{"only", "\xff"}},
         "POST /f HTTP/1.1\nConnection: close\nContent-Length: 8\nHost: 127.0.0.1\n\nonly=%ff"},
    };
    for (const auto& c : cases) {
        loopback_server server({{send_step(head + "r")}});
        http_client client = test_client();
        client.mode = c.mode;
        EXPECT_EQ(post_form(server.url("/f"), client, c.fields), 1);
        EXPECT_EQ(server.requests().at(0), c.expected);
        EXPECT_EQ(client.mode, c.mode);
    }
}
