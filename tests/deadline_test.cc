// What the client keeps about a failed request, and the one deadline that
// the whole request keeps, lookup included.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "http/deadline.h"
#include "http/http_client.h"
#include "tests/support/fixtures.h"

namespace {

typedef std::chrono::steady_clock clock_type;

const std::string head = "HTTP/1.1 200 OK\r\nA: 1\r\n\r\n";

// A server that sends its answer one byte at a time, each after a pause.
std::vector<server_step> drip(const std::string& bytes, int ms)
{
    std::vector<server_step> script;
    for (char byte : bytes) {
        script.push_back(pause_step(ms));
        script.push_back(send_step(std::string(1, byte)));
    }
    return script;
}

// Lookups that the tests put in the system's place. The stalling one hangs
// until the test lets it go, and tells when it has ended.
std::mutex stall_lock;
std::condition_variable stall_released;
bool stall_free = false;
std::atomic<bool> stall_ended{false};

bool stalling_lookup(const std::string&, std::vector<ip_address>&)
{
    std::unique_lock<std::mutex> hold(stall_lock);
    stall_released.wait_for(hold, std::chrono::seconds(10), [] { return stall_free; });
    stall_ended = true;
    return false;
}

void release_stall(bool free)
{
    std::lock_guard<std::mutex> hold(stall_lock);
    stall_free = free;
    stall_released.notify_all();
}

bool loopback_lookup(const std::string& host, std::vector<ip_address>& addresses)
{
    ip_address loopback;
    ipv4_address("127.0.0.1", loopback);
    addresses.push_back(loopback);
    return host == "loopback.test";
}

} // namespace

TEST(request_failure, each_exchange_records_its_cause)
{
    struct {
        const char* name;
        std::vector<server_step> script;
        request_failure failure;
        std::string body;
    } cases[] = {
        {"whole answer", {send_step(head + "body")}, failure_none, "body"},
        {"close in the body", {send_step(head + "bo"), close_step()}, failure_none, "bo"},
        {"reset in the body", {send_step(head + "bo"), pause_step(50), reset_step()}, failure_none,
         "bo"},
        {"stall before the head", {stall_step()}, failure_timeout, ""},
        {"stall in the head", {send_step("HTTP/1.1 200 OK\r\n"), stall_step()}, failure_timeout, ""},
        {"stall in the body", {send_step(head + "bo"), stall_step()}, failure_timeout, "bo"},
        // The page came whole; only the end of the connection did not.
        {"whole length, then kept open",
         {send_step("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody"), stall_step()},
         failure_kept_open, "body"},
        {"short of the length, then stalled",
         {send_step("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nbody"), stall_step()},
         failure_timeout, "body"},
        {"close before anything", {close_step()}, failure_closed_before_head, ""},
        {"close in the head", {send_step("HTTP/1.1 200 OK\r\nA: 1\r\n"), close_step()},
         failure_closed_before_head, ""},
        {"reset in the head",
         {send_step("HTTP/1.1 200 OK\r\nA"), pause_step(50), reset_step()},
         failure_closed_before_head, ""},
    };
    for (const auto& c : cases) {
        loopback_server server({c.script});
        http_client client = test_client();
        client.limits.deadline_ms = 300;
        client.failure = failure_refused;
        fetch(server.url("/"), "", client);
        EXPECT_EQ(client.failure, c.failure) << c.name;
        EXPECT_EQ(client.body, c.body) << c.name;
        reset(client);
        EXPECT_EQ(client.failure, failure_none) << c.name;
    }

    http_client client = test_client();
    client.limits.deadline_ms = 300;
    fetch("http://127.0.0.1:" + std::to_string(unused_port()) + "/", "", client);
    EXPECT_EQ(client.failure, failure_refused);
    fetch("http://no-such-host.invalid/", "", client);
    EXPECT_EQ(client.failure, failure_resolve);
    // The head cut by the bound never came to its end: the bound is to
    // blame, not the server's closing.
    client.limits.head_bytes = client.limits.body_bytes = 100;
    for (const std::string& cut : {"HTTP/1.1 200 OK\r\nX: " + std::string(200, 'x'),
                                   "HTTP/1.1 200 OK\r\n" + std::string(30, 'L') + ":1\r\n" +
                                       std::string(30, 'M') + ":1\r\n" + std::string(30, 'N') + ":1\r\n"}) {
        loopback_server server({{send_step(cut), stall_step()}});
        fetch(server.url("/"), "", client);
        EXPECT_EQ(client.failure, failure_head_too_long);
    }
}

TEST(deadline, a_slow_drip_cannot_hold_a_request_past_it)
{
    // Every byte comes well within the limit, but the answer as a whole
    // would take four times as long. A client that waited for it would end
    // with what the server's close gives (the head cut short, the whole
    // body), never with the deadline, and holding every byte.
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    struct {
        const char* name;
        std::vector<server_step> script;
    } cases[] = {
        {"drip in the head", drip("HTTP/1.1 200 OK\r\nX: " + letters, 150)},
        {"drip in the body", [&letters] {
             std::vector<server_step> s = {send_step(head)};
             std::vector<server_step> rest = drip(letters, 150);
             s.insert(s.end(), rest.begin(), rest.end());
             return s;
         }()},
    };
    const int deadline_ms = 1000;
    for (const auto& c : cases) {
        loopback_server server({c.script});
        http_client client = test_client();
        client.limits.deadline_ms = deadline_ms;
        auto start = clock_type::now();
        fetch(server.url("/"), "", client);
        auto took = clock_type::now() - start;
        EXPECT_EQ(client.failure, failure_timeout) << c.name;
        EXPECT_LT(client.body.size(), letters.size()) << c.name;
        EXPECT_EQ(client.body, letters.substr(0, client.body.size())) << c.name;
        // Not before the deadline; and a guard against a client that
        // hangs, with a margin no loaded machine uses up.
        EXPECT_GE(took, std::chrono::milliseconds(deadline_ms - 50)) << c.name;
        EXPECT_LT(took, std::chrono::milliseconds(10 * deadline_ms)) << c.name;
    }
}

TEST(deadline, a_lookup_that_stalls_is_left_behind)
{
    release_stall(false);
    stall_ended = false;
    http_client client = test_client();
    client.limits.deadline_ms = 300;
    client.lookup = stalling_lookup;
    auto start = clock_type::now();
    EXPECT_EQ(fetch("http://stalls.test/", "", client), 0);
    auto took = clock_type::now() - start;
    EXPECT_EQ(client.failure, failure_timeout);
    EXPECT_GE(took, std::chrono::milliseconds(250));
    // The request ended at its deadline while the lookup still ran: it was
    // left behind, not waited for.
    EXPECT_FALSE(stall_ended);
    release_stall(true);
}

TEST(deadline, a_lookup_on_its_thread_connects_or_fails)
{
    loopback_server server({{send_step(head + "body")}});
    http_client client = test_client();
    client.lookup = loopback_lookup;
    fetch("http://loopback.test:" + std::to_string(server.port) + "/", "", client);
    EXPECT_EQ(client.failure, failure_none);
    EXPECT_EQ(client.body, "body");
    fetch("http://unknown.test:" + std::to_string(server.port) + "/", "", client);
    EXPECT_EQ(client.failure, failure_resolve);
}

TEST(deadline, limits_and_lookup_outlast_reset)
{
    loopback_server server({{send_step(head + "body")}, {stall_step()}});
    http_client client = test_client();
    client.limits.deadline_ms = 300;
    client.lookup = loopback_lookup;
    reset(client);
    const std::string url = "http://loopback.test:" + std::to_string(server.port) + "/";
    fetch(url, "", client);
    EXPECT_EQ(client.body, "body");
    reset(client);
    auto start = clock_type::now();
    fetch(url, "", client);
    EXPECT_EQ(client.failure, failure_timeout);
    // A guard against a hang, ten times the limit: no loaded machine uses it up.
    EXPECT_LT(clock_type::now() - start, std::chrono::milliseconds(10 * 300));
}

TEST(deadline, time_left_counts_a_part_of_a_millisecond_and_nothing_after_it)
{
    // A wait that ended just short of the deadline, or just past it, as
    // Windows' coarse timers end them: only the deadline's passing is 0.
    struct {
        long long us_left;
        int ms;
    } cases[] = {
        {60000000, 60000}, {2300, 3}, {1000, 1}, {999, 1}, {1, 1},
        {0, 0}, {-1, 0}, {-500, 0}, {-999, 0}, {-1000, 0}, {-2500, 0},
    };
    const request_deadline now = clock_type::now();
    for (const auto& c : cases)
        EXPECT_EQ(ms_between(now, now + std::chrono::microseconds(c.us_left)), c.ms) << c.us_left;
}
