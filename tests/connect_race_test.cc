// Racing the connects to a host's addresses, on a simulated clock: which
// attempt started when, which won, which were closed, and how a race with
// no winner ends. The real sockets' part is in connection_test.cc.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/connect_race.h"

namespace {

typedef std::chrono::microseconds us;

// What one address does with an attempt: ends it after_ms after it
// started, connected or failed; at 0, at its start. Under way for ever:
// an address that drops packets.
struct address_script {
    attempt_state how;
    int after_ms;
};

const address_script silent = {attempt_under_way, 0};
address_script connects(int ms) { return {attempt_connected, ms}; }
address_script fails(int ms) { return {attempt_failed, ms}; }

// The simulated platform: a clock that moves only in waits, and a log of
// what the race asked for ("start 1 at 250", "close 0 at 280"), in ms.
struct simulation {
    std::vector<address_script> addresses;
    // How much before its bound a wait with nothing to report comes back,
    // as a coarse timer does; then, from closer than that, exactly at it.
    us early{0};
    request_deadline now{};
    std::vector<request_deadline> started;
    std::vector<std::string> log;

    void note(const std::string& what, std::size_t index)
    {
        log.push_back(what + " " + std::to_string(index) + " at " +
                      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         now.time_since_epoch())
                                         .count()));
    }
    // When the attempt numbered index ends, if it ever does.
    bool ends(std::size_t index, request_deadline& at) const
    {
        if (addresses[index].how == attempt_under_way)
            return false;
        at = started[index] + std::chrono::milliseconds(addresses[index].after_ms);
        return true;
    }
};

request_deadline sim_now(void* state)
{
    return static_cast<simulation*>(state)->now;
}

attempt_state sim_start(void* state, std::size_t index)
{
    simulation& s = *static_cast<simulation*>(state);
    s.started.resize(s.addresses.size());
    s.started[index] = s.now;
    s.note("start", index);
    const address_script& script = s.addresses[index];
    return script.how != attempt_under_way && script.after_ms == 0 ? script.how : attempt_under_way;
}

void sim_wait(void* state, const std::vector<std::size_t>& under_way, request_deadline until,
              std::vector<attempt_state>& ended)
{
    simulation& s = *static_cast<simulation*>(state);
    EXPECT_EQ(ended.size(), under_way.size());
    // The earliest end among the attempts waited on, if it comes in time.
    request_deadline first = until;
    bool any = false;
    for (std::size_t index : under_way) {
        request_deadline at;
        if (s.ends(index, at) && at <= first) {
            first = at;
            any = true;
        }
    }
    if (!any) {
        s.now = until - s.now > s.early ? until - s.early : until;
        return;
    }
    s.now = first;
    for (std::size_t i = 0; i < under_way.size(); ++i) {
        request_deadline at;
        if (s.ends(under_way[i], at) && at == first)
            ended[i] = s.addresses[under_way[i]].how;
    }
}

void sim_close(void* state, std::size_t index)
{
    static_cast<simulation*>(state)->note("close", index);
}

ip_address address_of(const std::string& text)
{
    ip_address address;
    EXPECT_TRUE(ipv4_address(text, address) || ipv6_address(text, address)) << text;
    return address;
}

} // namespace

TEST(connect_race, attempts_start_staggered_and_the_first_to_connect_wins)
{
    const race_result none = {failure_none, 0};
    struct {
        const char* name;
        int deadline_ms;
        std::vector<address_script> addresses;
        us early;
        race_result result;
        std::vector<std::string> log;
    } cases[] = {
        {"one address, connected at once", 1000, {connects(0)}, us(0), {failure_none, 0},
         {"start 0 at 0"}},
        {"one address, connected soon", 1000, {connects(5), connects(1)}, us(0), none,
         {"start 0 at 0"}},
        {"the first drops packets, the second answers", 60000, {silent, connects(30)}, us(0),
         {failure_none, 1}, {"start 0 at 0", "start 1 at 250", "close 0 at 280"}},
        {"a slow first still wins, the second is closed", 1000, {connects(300), silent}, us(0),
         none, {"start 0 at 0", "start 1 at 250", "close 1 at 300"}},
        {"both connect in the same wait: the earlier started wins", 1000,
         {connects(300), connects(50)}, us(0), none,
         {"start 0 at 0", "start 1 at 250", "close 1 at 300"}},
        {"a refused attempt starts the next at once", 1000, {fails(10), connects(20)}, us(0),
         {failure_none, 1}, {"start 0 at 0", "close 0 at 10", "start 1 at 10"}},
        {"one that cannot start leaves nothing to close", 1000, {fails(0), connects(5)}, us(0),
         {failure_none, 1}, {"start 0 at 0", "start 1 at 0"}},
        {"a refusal while another waits", 1000, {silent, fails(10), connects(5)}, us(0),
         {failure_none, 2},
         {"start 0 at 0", "start 1 at 250", "close 1 at 260", "start 2 at 260", "close 0 at 265"}},
        {"every one refused", 1000, {fails(3), fails(0), fails(4)}, us(0), {failure_refused, 0},
         {"start 0 at 0", "close 0 at 3", "start 1 at 3", "start 2 at 3", "close 2 at 7"}},
        {"none answers before the deadline", 600, {silent, silent, silent, connects(1)}, us(0),
         {failure_timeout, 0},
         {"start 0 at 0", "start 1 at 250", "start 2 at 500", "close 0 at 600", "close 1 at 600",
          "close 2 at 600"}},
        {"the deadline before the next is due", 200, {silent, connects(1)}, us(0),
         {failure_timeout, 0}, {"start 0 at 0", "close 0 at 200"}},
        {"no time at all", 0, {connects(0)}, us(0), {failure_timeout, 0}, {}},
        // Windows' timers end a wait a little before its bound: the attempt
        // is still under way then, and the deadline is what ends it.
        {"waits that end short of their bound", 1000, {silent, silent, silent, silent, silent},
         us(400),
         {failure_timeout, 0},
         {"start 0 at 0", "start 1 at 250", "start 2 at 500", "start 3 at 750", "close 0 at 1000",
          "close 1 at 1000", "close 2 at 1000", "close 3 at 1000"}},
        {"an answer in the last wait before the deadline", 1000, {silent, connects(750)},
         us(400), {failure_none, 1}, {"start 0 at 0", "start 1 at 250", "close 0 at 1000"}},
    };
    for (const auto& c : cases) {
        simulation s;
        s.addresses = c.addresses;
        s.early = c.early;
        attempt_calls calls = {sim_now, sim_start, sim_wait, sim_close, &s};
        request_deadline deadline = s.now + std::chrono::milliseconds(c.deadline_ms);
        race_result result = race_attempts(c.addresses.size(), deadline, calls);
        EXPECT_EQ(result.failure, c.result.failure) << c.name;
        if (c.result.failure == failure_none) {
            EXPECT_EQ(result.winner, c.result.winner) << c.name;
        }
        EXPECT_EQ(s.log, c.log) << c.name;
    }
}

TEST(connect_race, attempts_under_way_are_bounded)
{
    // More addresses than one wait can watch, all dropping packets: the
    // later ones wait for room, which never comes before the deadline.
    simulation s;
    s.addresses.assign(most_attempts_at_once + 3, silent);
    attempt_calls calls = {sim_now, sim_start, sim_wait, sim_close, &s};
    int deadline_ms = attempt_delay_ms * static_cast<int>(most_attempts_at_once + 10);
    request_deadline deadline = s.now + std::chrono::milliseconds(deadline_ms);
    race_result result = race_attempts(s.addresses.size(), deadline, calls);
    EXPECT_EQ(result.failure, failure_timeout);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < most_attempts_at_once; ++i)
        expected.push_back("start " + std::to_string(i) + " at " +
                           std::to_string(i * attempt_delay_ms));
    for (std::size_t i = 0; i < most_attempts_at_once; ++i)
        expected.push_back("close " + std::to_string(i) + " at " + std::to_string(deadline_ms));
    EXPECT_EQ(s.log, expected);
}

TEST(connect_race, families_alternate_from_the_first_address_on)
{
    struct {
        std::vector<std::string> found;
        std::vector<std::string> ordered;
    } cases[] = {
        {{}, {}},
        {{"192.0.2.1"}, {"192.0.2.1"}},
        {{"2001:db8::1", "2001:db8::2", "192.0.2.1", "192.0.2.2"},
         {"2001:db8::1", "192.0.2.1", "2001:db8::2", "192.0.2.2"}},
        {{"192.0.2.1", "192.0.2.2", "192.0.2.3", "2001:db8::1"},
         {"192.0.2.1", "2001:db8::1", "192.0.2.2", "192.0.2.3"}},
        {{"192.0.2.1", "2001:db8::1", "2001:db8::2", "2001:db8::3"},
         {"192.0.2.1", "2001:db8::1", "2001:db8::2", "2001:db8::3"}},
        {{"2001:db8::1", "192.0.2.1", "192.0.2.2", "2001:db8::2"},
         {"2001:db8::1", "192.0.2.1", "2001:db8::2", "192.0.2.2"}},
        {{"192.0.2.2", "192.0.2.1"}, {"192.0.2.2", "192.0.2.1"}},
    };
    for (const auto& c : cases) {
        std::vector<ip_address> found;
        for (const std::string& text : c.found)
            found.push_back(address_of(text));
        std::vector<ip_address> ordered = interleave_families(found);
        ASSERT_EQ(ordered.size(), c.ordered.size());
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            ip_address expected = address_of(c.ordered[i]);
            EXPECT_EQ(ordered[i].version, expected.version) << c.ordered[i];
            EXPECT_EQ(ordered[i].bytes, expected.bytes) << c.ordered[i];
        }
    }
}
