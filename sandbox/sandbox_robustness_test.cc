// What the sandbox does with bad input, stalled clients, signals and its
// own log.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/test_client.h"
#include "sandbox/test_steps.h"

namespace {

// "open" while the peer holds the connection without sending, "closed"
// once it has ended it; never waits.
std::string connection_state(int fd)
{
    char byte;
    ssize_t got = recv(fd, &byte, 1, MSG_DONTWAIT);
    if (got == 0)
        return "closed";
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return "open";
    return got < 0 ? std::string("error ") + std::strerror(errno) : "sent a byte";
}

// A request every port answers properly, to see the listener still serves.
bool still_serving(int port)
{
    raw_response r = round_trip(port, request_text("GET", "/", {}));
    return r.status == 404 && r.length_matches;
}

TEST(sandbox_robustness, bad_requests_get_400_or_nothing_and_the_port_keeps_serving)
{
    // The sandbox's time limit on a request is far past the client's wait:
    // a connection it ends, it ends for what came (or its end), never for
    // the time.
    sandbox_process box;
    ASSERT_TRUE(start_sandbox(box, {"--read-timeout", "3600"}));
    std::string many_headers = "GET / HTTP/1.1\n";
    for (int i = 0; i < 150; ++i)
        many_headers += "X-Filler-" + std::to_string(i) + ": 1\n";
    many_headers += "\n";
    struct bad_case {
        const char* name;
        std::string text;
        int status; // 0: the connection is closed without an answer
    };
    const std::vector<bad_case> cases = {
        {"binary junk", std::string("\x00\x01\x02\xff junk\n\n", 11), 400},
        {"method alone", "GET\n\n", 400},
        {"relative target", "GET village.php HTTP/1.1\n\n", 400},
        {"not HTTP", "GET / FTP/1.0\n\n", 400},
        {"header without colon", "GET / HTTP/1.1\nno colon here\n\n", 400},
        {"overlong line", "GET /" + std::string(20000, 'a') + " HTTP/1.1\n\n", 400},
        {"too many headers", many_headers, 400},
        {"negative length", "POST /login.pl HTTP/1.1\nContent-Length: -5\n\n", 400},
        {"huge length", "POST /login.pl HTTP/1.1\nContent-Length: 99999999999\n\n", 400},
        {"chunked body", "POST /login.pl HTTP/1.1\nTransfer-Encoding: chunked\n\n0\n\n", 400},
        {"cut off in the head", "GET /village.php HTTP/1.1\nUser-Ag", 0},
        {"cut off in the body", "POST /login.pl HTTP/1.1\nContent-Length: 50\n\nemail=", 0},
        {"nothing at all", "", 0},
    };
    const int ports[] = {box.platform_port, box.proxy_port, box.world_port};
    for (const bad_case& c : cases) {
        for (int port : ports) {
            SCOPED_TRACE(std::string(c.name) + " on port " + std::to_string(port));
            raw_response r = round_trip(port, c.text, true);
            EXPECT_TRUE(r.ended_by_server);
            EXPECT_EQ(c.status, r.status);
            EXPECT_EQ(c.status != 0, r.received);
            EXPECT_TRUE(still_serving(port));
        }
    }
}

TEST(sandbox_robustness, unknown_paths_are_not_found)
{
    sandbox_process box;
    ASSERT_TRUE(start_sandbox(box, {}));
    struct path_case {
        int port;
        const char* target;
    };
    const std::vector<path_case> cases = {
        {box.platform_port, "/"},
        {box.platform_port, "/run_appli.pl?id=1"},
        {box.platform_port, "/login.php"},
        {box.proxy_port, "/gadgets/ifr?synd=mixi"},
        {box.proxy_port, "/gadgets/makeRequest/x"},
        {box.world_port, "/village.html"},
        {box.world_port, "/login.pl"},
    };
    for (const path_case& c : cases) {
        SCOPED_TRACE(c.target);
        raw_response r =
            round_trip(c.port, request_text("GET", c.target, {{"User-Agent", test_agent}}));
        EXPECT_EQ(404, r.status);
        EXPECT_TRUE(r.crlf_head);
        EXPECT_TRUE(r.length_matches);
        EXPECT_LT(r.body.size(), 1000u);
        EXPECT_TRUE(header_values(r, "Set-Cookie").empty());
    }
}

TEST(sandbox_robustness, a_stalled_client_holds_only_its_own_port_and_only_until_the_time_limit)
{
    // The time limit only has to outlast a sign-in on loopback, however
    // loaded the machine: the order of events is checked, not their times.
    sandbox_process box;
    ASSERT_TRUE(start_sandbox(box, {"--read-timeout", "3"}));
    int stalled = connect_to(box.world_port);
    ASSERT_GE(stalled, 0);
    const std::string head_start = "GET /village.php HTTP/1.1\n";
    ASSERT_EQ(static_cast<ssize_t>(head_start.size()),
              send(stalled, head_start.data(), head_start.size(), 0));

    // The platform answers while the stalled connection is still held.
    EXPECT_FALSE(sign_in(box).empty());
    EXPECT_EQ(connection_state(stalled), "open");

    // The world answers again once the stalled connection has been dropped:
    // by then its end has come.
    EXPECT_TRUE(still_serving(box.world_port));
    EXPECT_EQ(connection_state(stalled), "closed");
    close(stalled);
}

TEST(sandbox_robustness, stops_cleanly_on_term_and_int_even_with_a_client_waiting)
{
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        // The stalled client's time limit is an hour away: a sandbox that
        // waited for it would be killed at the end of the wait below.
        sandbox_process box;
        ASSERT_TRUE(start_sandbox(box, {"--read-timeout", "3600"}));
        const int ports[] = {box.platform_port, box.proxy_port, box.world_port};
        int stalled = connect_to(box.proxy_port);
        ASSERT_GE(stalled, 0);
        ASSERT_EQ(1, send(stalled, "G", 1, 0));
        usleep(100000);

        int status = stop_sandbox(box, signal_number, 30000);
        ASSERT_NE(-1, status);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(0, WEXITSTATUS(status));
        for (int port : ports)
            EXPECT_EQ(-1, connect_to(port)) << port;
        close(stalled);
    }
}

TEST(sandbox_robustness, bad_command_line_or_busy_port_ends_with_an_error)
{
    EXPECT_EQ(2, run_sandbox_to_exit({"--platform", "abc"}, 3000));
    EXPECT_EQ(2, run_sandbox_to_exit({"--bogus"}, 3000));
    EXPECT_EQ(0, run_sandbox_to_exit({"--help"}, 3000));

    // The platform port already taken: the program must say so and end.
    sandbox_process holder;
    ASSERT_TRUE(start_sandbox(holder, {}));
    EXPECT_EQ(1,
              run_sandbox_to_exit({"--platform", std::to_string(holder.platform_port), "--proxy",
                                   "0", "--world", "0"},
                                  3000));
    EXPECT_TRUE(still_serving(holder.platform_port));
}

TEST(sandbox_robustness, verbose_log_names_each_request_but_no_secret)
{
    for (bool verbose : {true, false}) {
        SCOPED_TRACE(verbose);
        std::string log_path =
            ::testing::TempDir() + "sandbox_log_" + std::to_string(getpid()) + ".txt";
        sandbox_process box;
        std::vector<std::string> extra;
        if (verbose)
            extra.push_back("--verbose");
        ASSERT_TRUE(start_sandbox(box, extra, log_path));

        raw_response login = round_trip(
            box.platform_port,
            request_text("POST", "/login.pl", {}, login_body(test_email, test_password)));
        std::string cookie = cookie_from(login);
        std::string token = decode_escapes(iframe_token(app_page(box, cookie).body));
        std::string ssid = enter_world(box);
        ASSERT_FALSE(ssid.empty());
        EXPECT_TRUE(read_village(village(box, ssid, test_agent).body).found);
        ASSERT_EQ(0, stop_sandbox(box, SIGTERM));

        std::ifstream in(log_path);
        std::stringstream text;
        text << in.rdbuf();
        std::string log = text.str();
        unlink(log_path.c_str());
        if (!verbose) {
            EXPECT_EQ("", log);
            continue;
        }
        for (const char* line :
             {"platform POST /login.pl -> 302", "platform GET /run_appli.pl -> 200",
              "proxy GET /gadgets/makeRequest -> 200", "world GET /login.php -> 302",
              "world GET /village.php -> 200"})
            EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
        const std::string secrets[] = {
            "s3cret",
            "s3cret%20pass",
            cookie.substr(cookie.find('_') + 1, 16), // session value
            cookie.substr(cookie.find("BF_STAMP=") + 9, 8), // stamp value
            token.substr(token.size() - 12), // token
            ssid.substr(5, 16), // world session
        };
        for (const std::string& secret : secrets) {
            ASSERT_GE(secret.size(), 6u);
            EXPECT_EQ(std::string::npos, log.find(secret)) << secret << "\n" << log;
        }
    }
}

} // namespace
