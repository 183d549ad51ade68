// The resolver: addresses found without a lookup, lookups on threads of
// their own shared by requests for the same host, the bound on those
// threads that each resolver keeps, and each address tried in turn.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "http/http_client.h"
#include "http/resolve.h"
#include "tests/support/fixtures.h"

namespace {

typedef std::chrono::steady_clock clock_type;

ip_address address_of(const std::string& text)
{
    ip_address address;
    EXPECT_TRUE(ipv4_address(text, address) || ipv6_address(text, address)) << text;
    return address;
}

// A lookup that hangs until the test lets it go, counting the lookups that
// reached it.
std::mutex held_lock;
std::condition_variable held_released;
bool held_free = false;
std::atomic<int> held_started{0};

bool held_lookup(const std::string& host, std::vector<ip_address>& addresses)
{
    ++held_started;
    std::unique_lock<std::mutex> hold(held_lock);
    held_released.wait_for(hold, std::chrono::seconds(10), [] { return held_free; });
    addresses.push_back(address_of("127.0.0.1"));
    return host.compare(0, 5, "found") == 0;
}

void release_held(bool free)
{
    std::lock_guard<std::mutex> hold(held_lock);
    held_free = free;
    held_released.notify_all();
}

// A lookup thread may not have run yet when its request has timed out:
// waits, within a guard against a hang, until count of them have started.
void wait_for_started(int count)
{
    for (int i = 0; i < 1000 && held_started < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Once the lookups are let go, waits for each host's to end: a request for
// the host joins its lookup while it runs, and a lookup leaves the
// resolver's room before it answers.
void wait_for_room(resolver& names, const std::vector<std::string>& hosts)
{
    std::vector<ip_address> addresses;
    for (const std::string& host : hosts)
        resolve(names, host, clock_type::now() + std::chrono::seconds(10), addresses, held_lookup);
}

std::atomic<int> counted_lookups{0};

bool counting_lookup(const std::string&, std::vector<ip_address>& addresses)
{
    ++counted_lookups;
    addresses.push_back(address_of("127.0.0.1"));
    return true;
}

// Every address of the host is one nobody listens on, then the loopback
// server's; the port is the request's.
std::vector<ip_address> first_addresses;

bool first_nobody_lookup(const std::string&, std::vector<ip_address>& addresses)
{
    addresses = first_addresses;
    addresses.push_back(address_of("127.0.0.1"));
    return true;
}

} // namespace

TEST(lookup, an_address_needs_no_lookup)
{
    struct {
        std::string host;
        lookup_result result;
        std::string address;
    } cases[] = {
        {"127.0.0.1", lookup_found, "127.0.0.1"},
        {"127.1", lookup_found, "127.0.0.1"},
        {"0x7f.1", lookup_found, "127.0.0.1"},
        {"2130706433", lookup_found, "127.0.0.1"},
        {"::1", lookup_found, "::1"},
        {"::ffff:127.0.0.1", lookup_found, "::ffff:7f00:1"},
        // Written as addresses, but none: no name is looked up for them.
        {"999.1.1.1", lookup_not_found, ""},
        {"1.2.3.4.5", lookup_not_found, ""},
        {"1:2", lookup_not_found, ""},
        {"::1%lo", lookup_not_found, ""},
    };
    resolver names;
    for (const auto& c : cases) {
        counted_lookups = 0;
        std::vector<ip_address> addresses;
        EXPECT_EQ(resolve(names, c.host, clock_type::now() + std::chrono::seconds(5), addresses,
                          counting_lookup),
                  c.result)
            << c.host;
        EXPECT_EQ(counted_lookups, 0) << c.host;
        if (c.result == lookup_found) {
            ASSERT_EQ(addresses.size(), 1u) << c.host;
            ip_address expected = address_of(c.address);
            EXPECT_EQ(addresses[0].version, expected.version) << c.host;
            EXPECT_EQ(addresses[0].bytes, expected.bytes) << c.host;
        }
    }
    // A name goes to the lookup.
    counted_lookups = 0;
    std::vector<ip_address> addresses;
    EXPECT_EQ(resolve(names, "0x7f.example", clock_type::now() + std::chrono::seconds(5), addresses,
                      counting_lookup),
              lookup_found);
    EXPECT_EQ(counted_lookups, 1);
}

TEST(lookup, the_system_lookup_finds_loopback_names)
{
    std::vector<ip_address> addresses;
    ASSERT_TRUE(look_up_host("localhost", addresses));
    bool loopback = false;
    for (const ip_address& a : addresses)
        loopback = loopback || (a.version == 4 && a.bytes[0] == 127) ||
                   (a.version == 6 && a.bytes == address_of("::1").bytes);
    EXPECT_TRUE(loopback);
    addresses.clear();
    EXPECT_FALSE(look_up_host("no-such-host.invalid", addresses));
}

TEST(lookup, a_running_lookup_is_shared_by_the_next_request_for_its_host)
{
    release_held(false);
    held_started = 0;
    resolver names;
    std::vector<ip_address> addresses;
    EXPECT_EQ(resolve(names, "found.shared.test", clock_type::now() + std::chrono::milliseconds(100),
                      addresses, held_lookup),
              lookup_timed_out);
    // The second request waits on the same lookup, to its own deadline, and
    // takes its answer when it comes in time.
    std::thread letting_go([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        release_held(true);
    });
    EXPECT_EQ(resolve(names, "found.shared.test", clock_type::now() + std::chrono::seconds(5),
                      addresses, held_lookup),
              lookup_found);
    letting_go.join();
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(addresses[0].bytes, address_of("127.0.0.1").bytes);
    EXPECT_EQ(held_started, 1);
    // A finished lookup is not kept: the next request asks again.
    held_started = 0;
    EXPECT_EQ(resolve(names, "found.shared.test", clock_type::now() + std::chrono::seconds(5),
                      addresses, held_lookup),
              lookup_found);
    EXPECT_EQ(held_started, 1);
}

TEST(lookup, stalled_lookups_are_bounded_and_a_request_past_the_bound_fails_at_once)
{
    release_held(false);
    held_started = 0;
    // One resolver for all the clients, as a run keeps one: the bound holds
    // across them.
    resolver names;
    std::vector<std::string> hosts;
    for (int i = 0; i < 3 * most_lookup_threads; ++i) {
        http_client client = test_client();
        client.names = names;
        client.limits.deadline_ms = 100;
        client.lookup = held_lookup;
        hosts.push_back("host" + std::to_string(i) + ".test");
        fetch("http://" + hosts.back() + "/", "", client);
        // Past the bound the request fails without waiting for a lookup,
        // and starts none.
        EXPECT_EQ(client.failure, i < most_lookup_threads ? failure_timeout : failure_lookup_busy)
            << i;
    }
    wait_for_started(most_lookup_threads);
    EXPECT_EQ(held_started, most_lookup_threads);
    // A host whose lookup is running still joins it when the bound is reached.
    http_client client = test_client();
    client.names = names;
    client.limits.deadline_ms = 100;
    client.lookup = held_lookup;
    fetch("http://host0.test/", "", client);
    EXPECT_EQ(client.failure, failure_timeout);
    EXPECT_EQ(held_started, most_lookup_threads);

    release_held(true);
    wait_for_room(names, hosts);
    fetch("http://host9.test/", "", client);
    EXPECT_EQ(client.failure, failure_resolve);
}

TEST(lookup, two_resolvers_do_not_share_a_bound)
{
    release_held(false);
    held_started = 0;
    resolver full, other;
    std::vector<std::string> hosts;
    std::vector<ip_address> addresses;
    auto soon = [] { return clock_type::now() + std::chrono::milliseconds(50); };
    for (int i = 0; i < most_lookup_threads; ++i) {
        hosts.push_back("found" + std::to_string(i) + ".test");
        EXPECT_EQ(resolve(full, hosts.back(), soon(), addresses, held_lookup), lookup_timed_out);
    }
    EXPECT_EQ(resolve(full, "found.more.test", soon(), addresses, held_lookup), lookup_busy);
    // The other resolver starts its own lookup, even for a host the full
    // one is looking up.
    EXPECT_EQ(resolve(other, "found0.test", soon(), addresses, held_lookup), lookup_timed_out);
    wait_for_started(most_lookup_threads + 1);
    EXPECT_EQ(held_started, most_lookup_threads + 1);
    // A copy shares its bound.
    resolver copy = full;
    EXPECT_EQ(resolve(copy, "found.more.test", soon(), addresses, held_lookup), lookup_busy);

    release_held(true);
    wait_for_room(full, hosts);
    wait_for_room(other, {"found0.test"});
    EXPECT_EQ(resolve(copy, "found.more.test", soon() + std::chrono::seconds(5), addresses,
                      held_lookup),
              lookup_found);
}

TEST(lookup, each_address_is_tried_in_turn)
{
    // Nobody listens at the first address: another loopback address (the
    // server takes 127.0.0.1 alone), or IPv6's, refused or unreachable.
    const std::vector<std::vector<ip_address>> nobody = {
        {address_of("127.0.0.2")},
        {address_of("::1")},
        {address_of("::1"), address_of("127.0.0.2")},
    };
    for (const auto& first : nobody) {
        loopback_server server({{send_step("HTTP/1.1 200 OK\r\n\r\nbody")}});
        first_addresses = first;
        http_client client = test_client();
        client.lookup = first_nobody_lookup;
        fetch("http://several.test:" + std::to_string(server.port) + "/", "", client);
        EXPECT_EQ(client.failure, failure_none) << first.size();
        EXPECT_EQ(client.body, "body") << first.size();
    }

    // None answers: refused, as for a host of one address.
    first_addresses = {address_of("127.0.0.2")};
    http_client client = test_client();
    client.lookup = first_nobody_lookup;
    fetch("http://several.test:" + std::to_string(unused_port()) + "/", "", client);
    EXPECT_EQ(client.failure, failure_refused);
    EXPECT_EQ(client.body, "");
}
