// The connection moves bytes: what the server sent, in the pieces it
// comes in, then the end. How lines and bodies are made of them is the
// response parser's (response_parser_test.cc).
#include <gtest/gtest.h>

#include "http/connection.h"
#include "tests/support/loopback_server.h"

namespace {

connection connected_to(const loopback_server& server, int deadline_ms = 5000)
{
    connection c;
    start_deadline(c, deadline_ms);
    resolver names;
    EXPECT_EQ(open_connection(c, "127.0.0.1", server.port, names, nullptr), failure_none);
    return c;
}

// Everything until the end of the stream, in pieces of at most room bytes.
std::string receive_all(connection& c, std::size_t room = 4096)
{
    std::string got;
    std::vector<char> piece(room);
    while (std::size_t n = receive_into(c, piece.data(), room))
        got.append(piece.data(), n);
    return got;
}

// The addresses the racing test's name stands for: one that drops
// packets, then the server's.
std::vector<ip_address> racing_addresses;

bool racing_lookup(const std::string&, std::vector<ip_address>& addresses)
{
    addresses = racing_addresses;
    return true;
}

} // namespace

TEST(connection, bytes_as_sent_then_the_end)
{
    struct {
        const char* name;
        std::vector<server_step> script;
        std::string bytes;
    } cases[] = {
        {"close", {send_step(std::string("L\nXYZ\0\r\n", 8)), close_step()},
         std::string("L\nXYZ\0\r\n", 8)},
        {"reset", {send_step("par"), pause_step(100), reset_step()}, "par"},
        {"pieces that arrive apart",
         {send_step("ab"), pause_step(50), send_step("c"), pause_step(50), send_step("d\nef"),
          close_step()},
         "abcd\nef"},
        {"nothing", {close_step()}, ""},
    };
    for (const auto& t : cases) {
        loopback_server server({t.script}, false);
        connection c = connected_to(server);
        EXPECT_EQ(receive_all(c, 3), t.bytes) << t.name;
        EXPECT_FALSE(is_open(c)) << t.name;
        EXPECT_EQ(c.failure, failure_none) << t.name;
        // After the end, nothing more and no wait.
        char b;
        EXPECT_EQ(receive_into(c, &b, 1), 0u) << t.name;
    }
}

TEST(connection, a_stall_ends_at_the_deadline)
{
    loopback_server server({{send_step("HTTP/1.1 200 OK\r\n"), stall_step()}}, false);
    // Long enough for the line to come through on a loaded machine.
    connection c = connected_to(server, 1000);
    EXPECT_EQ(receive_all(c), "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(c.failure, failure_timeout);
    EXPECT_FALSE(is_open(c));
}

TEST(connection, dotted_address_and_name_both_connect)
{
    for (const char* host : {"127.0.0.1", "localhost"}) {
        loopback_server server({{send_step("hi\n")}}, false);
        connection c;
        start_deadline(c, 5000);
        resolver names;
        EXPECT_EQ(open_connection(c, host, server.port, names, nullptr), failure_none) << host;
        char got[3];
        EXPECT_EQ(receive_into(c, got, 3), 3u) << host;
        EXPECT_EQ(std::string(got, 3), "hi\n") << host;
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
        resolver names;
        EXPECT_EQ(open_connection(c, f.host, f.port, names, nullptr), f.failure) << f.host;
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

TEST(connection, a_first_address_that_drops_packets_gives_way_to_the_next)
{
    // The server on 127.0.0.1, and on 127.0.0.2 at its port a listener
    // whose full queue drops every connect: tried alone, it would hold the
    // request to its deadline.
    loopback_server server({{send_step("hi\n")}}, false);
    silent_listener dropping("127.0.0.2", server.port);
    ASSERT_EQ(dropping.port, server.port);
    racing_addresses.assign(2, ip_address());
    ASSERT_TRUE(ipv4_address("127.0.0.2", racing_addresses[0]));
    ASSERT_TRUE(ipv4_address("127.0.0.1", racing_addresses[1]));

    connection c;
    start_deadline(c, 20000);
    resolver names;
    ASSERT_EQ(open_connection(c, "racing.test", server.port, names, racing_lookup), failure_none);
    char got[3];
    EXPECT_EQ(receive_into(c, got, 3), 3u);
    EXPECT_EQ(std::string(got, 3), "hi\n");
    close_connection(c);
}
