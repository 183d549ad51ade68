// The buffered reader of a connection: lines taken from large pieces, and
// what follows them kept for the body.
#include <gtest/gtest.h>

#include "http/connection.h"
#include "tests/support/loopback_server.h"

namespace {

connection connected_to(const loopback_server& server)
{
    connection c;
    start_deadline(c, 5000);
    EXPECT_EQ(open_connection(c, "127.0.0.1", server.port, nullptr), failure_none);
    return c;
}

struct line_read {
    line_outcome outcome;
    std::string line;
};

line_read next_line(connection& c, std::size_t limit = SIZE_MAX)
{
    line_read r;
    r.outcome = read_line(c, limit, r.line);
    return r;
}

void expect_line(const line_read& r, line_outcome outcome, const std::string& line)
{
    EXPECT_EQ(r.outcome, outcome) << line;
    EXPECT_EQ(r.line, line);
}

} // namespace

TEST(connection, lines_split_at_lf_and_nul)
{
    struct {
        std::string sent;
        std::vector<std::string> lines;
    } cases[] = {
        {"AB\r\n", {"AB\r"}},
        {"\n", {""}},
        {std::string("A\0B\n", 4), {"A", "B"}},
    };
    for (const auto& c : cases) {
        loopback_server server({{send_step(c.sent), stall_step()}}, false);
        connection open = connected_to(server);
        for (const std::string& expected : c.lines)
            expect_line(next_line(open), line_whole, expected);
        EXPECT_TRUE(is_open(open)) << "the stream is still open";
        close_connection(open);
    }
}

TEST(connection, end_of_stream_closes_and_gives_the_rest)
{
    loopback_server server({{send_step("L\nXYZ"), close_step()}}, false);
    connection c = connected_to(server);
    expect_line(next_line(c), line_whole, "L");
    expect_line(next_line(c), line_broken, "XYZ");
    EXPECT_FALSE(is_open(c));
    expect_line(next_line(c), line_broken, "");
    EXPECT_EQ(c.failure, failure_none);
}

TEST(connection, close_right_after_line_end_gives_empty_line)
{
    loopback_server server({{send_step("L\n"), close_step()}}, false);
    connection c = connected_to(server);
    expect_line(next_line(c), line_whole, "L");
    EXPECT_TRUE(is_open(c));
    expect_line(next_line(c), line_broken, "");
    EXPECT_FALSE(is_open(c));
}

TEST(connection, reset_in_a_line_gives_what_arrived)
{
    loopback_server server({{send_step("par"), pause_step(100), reset_step()}}, false);
    connection c = connected_to(server);
    expect_line(next_line(c), line_broken, "par");
    EXPECT_FALSE(is_open(c));
}

TEST(connection, lines_split_across_segments_that_arrive_apart)
{
    loopback_server server({{send_step("ab"), pause_step(50), send_step("c"), pause_step(50),
                             send_step("d\nef"), pause_step(50), send_step(std::string("g\0h", 3)),
                             pause_step(50), send_step("\n"), close_step()}},
                           false);
    connection c = connected_to(server);
    expect_line(next_line(c), line_whole, "abcd");
    expect_line(next_line(c), line_whole, "efg");
    expect_line(next_line(c), line_whole, "h");
    expect_line(next_line(c), line_broken, "");
}

TEST(connection, limit_ends_a_line_early_and_keeps_the_rest)
{
    loopback_server server({{send_step("abcdefgh\n"), close_step()}}, false);
    connection c = connected_to(server);
    expect_line(next_line(c, 3), line_cut, "abc");
    EXPECT_TRUE(is_open(c));
    expect_line(next_line(c), line_whole, "defgh");
}

TEST(connection, what_follows_a_line_is_kept_for_the_body)
{
    loopback_server server({{send_step("one\ntwo\nthree"), close_step()}}, false);
    connection c = connected_to(server);
    expect_line(next_line(c), line_whole, "one");
    std::string body;
    take_rest(c, body, 100);
    EXPECT_EQ(body, "two\nthree");
    EXPECT_FALSE(is_open(c));
}

TEST(connection, dotted_address_and_name_both_connect)
{
    for (const char* host : {"127.0.0.1", "localhost"}) {
        loopback_server server({{send_step("hi\n")}}, false);
        connection c;
        start_deadline(c, 5000);
        EXPECT_EQ(open_connection(c, host, server.port, nullptr), failure_none) << host;
        expect_line(next_line(c), line_whole, "hi");
        close_connection(c);
        EXPECT_FALSE(is_open(c));
    }
}

TEST(connection, failed_opens_leave_no_socket)
{
    struct {
        std::string host;
        int port;
        request_failure failure;
    } cases[] = {
        {"127.0.0.1", unused_port(), failure_refused},
        {"no-such-host.invalid", 80, failure_resolve},
    };
    for (const auto& f : cases) {
        connection c;
        start_deadline(c, 5000);
        EXPECT_EQ(open_connection(c, f.host, f.port, nullptr), f.failure) << f.host;
        EXPECT_FALSE(is_open(c)) << f.host;
        EXPECT_EQ(c.failure, f.failure) << f.host;
    }
}

TEST(connection, no_request_byte_goes_out_after_the_deadline)
{
    // The socket would take the bytes at once: only the deadline stops them.
    loopback_server server({{close_step()}}, true);
    connection c = connected_to(server);
    c.deadline = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
    EXPECT_FALSE(send_all(c, "GET / HTTP/1.1\n\n"));
    EXPECT_EQ(c.failure, failure_timeout);
    EXPECT_FALSE(is_open(c));
    std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "");
}
