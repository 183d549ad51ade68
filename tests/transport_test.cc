/*
 * Checks the socket helpers against a loopback server that plays scripted steps: sends, pauses,
 * stalls, closes and resets. Each test connects, reads with read_line or read_raw_line, then
 * checks both the returned text and the socket variable, which the readers set to -1 once the peer
 * closes or resets. The cases pin down where a line ends (LF or NUL), what the raw reader keeps,
 * that bytes past a line stay unread, and how connect_socket leaves the socket on each kind of
 * failure.
 */
#include <gtest/gtest.h>

#include "http/socket_layer.h"
#include "http/transport.h"
#include "tests/support/loopback_server.h"

namespace {

int connected_to(const loopback_server& server)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    // INVALID_SOCKET is mapped to -1, the value the helpers take as no socket.
    int sock = s == INVALID_SOCKET ? -1 : static_cast<int>(s);
    // The result is not checked; a refused connect sets sock to -1, so the caller's reads see -1.
    connect_socket("127.0.0.1", sock, server.port);
    return sock;
}

} // namespace

TEST(transport, line_readers_split_at_lf_and_nul)
{
    struct {
        std::string sent;
        std::vector<std::string> lines, raw_lines;
    } cases[] = {
        {"AB\r\n", {"AB\r"}, {"AB\r\n"}},
        {"\n", {""}, {"\n"}},
        {std::string("A\0B\n", 4), {"A", "B"}, {std::string("A\0", 2), "B\n"}},
    };
    for (const auto& c : cases) {
        for (bool raw : {false, true}) {
            // stall_step keeps the connection open after the send, so the socket must still be
            // open once the expected lines are read.
            loopback_server server({{send_step(c.sent), stall_step()}}, false);
            int sock = connected_to(server);
            for (const std::string& expected : raw ? c.raw_lines : c.lines)
                EXPECT_EQ(raw ? read_raw_line(sock) : read_line(sock), expected);
            EXPECT_NE(sock, -1) << "the stream is still open";
            close_socket(sock);
        }
    }
}

TEST(transport, end_of_stream_closes_and_returns_the_rest)
{
    loopback_server server({{send_step("L\nXYZ"), close_step()}}, false);
    int sock = connected_to(server);
    EXPECT_EQ(read_line(sock), "L");
    EXPECT_EQ(read_line(sock), "XYZ");
    // Returning the tail "XYZ" at end of stream also closes the socket; later reads on -1 give ""
    // and leave it -1.
    EXPECT_EQ(sock, -1);
    EXPECT_EQ(read_line(sock), "");
    EXPECT_EQ(read_raw_line(sock), "");
    EXPECT_EQ(sock, -1);
}

TEST(transport, close_right_after_line_end_gives_empty_line)
{
    loopback_server server({{send_step("L\n"), close_step()}}, false);
    int sock = connected_to(server);
    EXPECT_EQ(read_raw_line(sock), "L\n");
    EXPECT_NE(sock, -1);
    // The raw read stops at LF, so the close is seen only by this next read, which returns the
    // empty string.
    EXPECT_EQ(read_raw_line(sock), "");
    EXPECT_EQ(sock, -1);
}

TEST(transport, reset_in_a_line_returns_what_arrived)
{
    loopback_server server({{send_step("par"), pause_step(100), reset_step()}}, false);
    int sock = connected_to(server);
    // The reset comes after the 100 ms pause, mid-line; the partial text is returned rather than
    // dropped.
    EXPECT_EQ(read_line(sock), "par");
    EXPECT_EQ(sock, -1);
}

TEST(transport, connect_socket_failures)
{
    int sock = -1;
    EXPECT_FALSE(connect_socket("127.0.0.1", sock, 80));
    EXPECT_EQ(sock, -1);

    // Refused: the socket is closed.
    sock = static_cast<int>(socket(AF_INET, SOCK_STREAM, 0));
    EXPECT_FALSE(connect_socket("127.0.0.1", sock, unused_port()));
    EXPECT_EQ(sock, -1);

    // Unknown host: the socket is left to its owner, unconnected.
    sock = static_cast<int>(socket(AF_INET, SOCK_STREAM, 0));
    EXPECT_FALSE(connect_socket("no-such-host.invalid", sock, 80));
    EXPECT_NE(sock, -1);
    close_socket(sock);
    EXPECT_EQ(sock, -1);
}

TEST(transport, dotted_address_and_name_both_connect)
{
    for (const char* host : {"127.0.0.1", "localhost"}) {
        loopback_server server({{send_step("hi\n")}}, false);
        int sock = static_cast<int>(socket(AF_INET, SOCK_STREAM, 0));
        EXPECT_TRUE(connect_socket(host, sock, server.port)) << host;
        EXPECT_EQ(read_line(sock), "hi");
        close_socket(sock);
    }
}

TEST(transport, stream_stands_right_after_the_line)
{
    loopback_server server({{send_step("one\ntwo\nthree"), stall_step()}}, false);
    int sock = connected_to(server);
    EXPECT_EQ(read_line(sock), "one");
    // Everything after the line is still in the socket for the next reader.
    char next[4] = {};
    int got = 0;
    // recv may return fewer bytes than asked for, so it is called again, up to 100 times, until
    // all four bytes are in.
    for (int tries = 0; tries < 100 && got < 4; ++tries)
        got += recv(static_cast<SOCKET>(sock), next + got, 4 - got, 0);
    EXPECT_EQ(std::string(next, 4), "two\n");
    // The limit of 5 ends the read at "three" before any LF arrives; the stalled peer keeps the
    // socket open.
    EXPECT_EQ(read_raw_line(sock, 5), "three");
    EXPECT_NE(sock, -1);
    close_socket(sock);
}

TEST(transport, lines_split_across_segments_that_arrive_apart)
{
    // The pauses make the segments likely to arrive apart, so the readers must join "ab", "c" and
    // "d\n", and the NUL inside the fourth segment ends "efg".
    loopback_server server({{send_step("ab"), pause_step(50), send_step("c"), pause_step(50),
                             send_step("d\nef"), pause_step(50), send_step(std::string("g\0h", 3)),
                             pause_step(50), send_step("\n"), close_step()}},
                           false);
    int sock = connected_to(server);
    EXPECT_EQ(read_raw_line(sock), "abcd\n");
    EXPECT_EQ(read_line(sock), "efg");
    EXPECT_EQ(read_raw_line(sock), "h\n");
    EXPECT_EQ(read_raw_line(sock), "");
    EXPECT_EQ(sock, -1);
}

TEST(transport, limit_returns_early_and_keeps_the_rest)
{
    loopback_server server({{send_step("abcdefgh\n"), close_step()}}, false);
    int sock = connected_to(server);
    // With a limit of 3 the reader returns after three bytes without a terminator and leaves
    // "defgh\n" unread.
    EXPECT_EQ(read_line(sock, 3), "abc");
    EXPECT_NE(sock, -1);
    EXPECT_EQ(read_raw_line(sock), "defgh\n");
}
