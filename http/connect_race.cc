#include "http/connect_race.h"

namespace {

void close_all(const attempt_calls& calls, const std::vector<std::size_t>& attempts)
{
    for (std::size_t index : attempts)
        calls.close(calls.state, index);
}

} // namespace

std::vector<ip_address> interleave_families(const std::vector<ip_address>& addresses)
{
    std::vector<ip_address> first, second;
    for (const ip_address& address : addresses)
        (address.version == addresses[0].version ? first : second).push_back(address);
    std::vector<ip_address> ordered;
    ordered.reserve(addresses.size());
    for (std::size_t i = 0; i < first.size() || i < second.size(); ++i) {
        if (i < first.size())
            ordered.push_back(first[i]);
        if (i < second.size())
            ordered.push_back(second[i]);
    }
    return ordered;
}

race_result race_attempts(std::size_t count, request_deadline deadline, const attempt_calls& calls)
{
    const auto delay = std::chrono::milliseconds(attempt_delay_ms);
    std::vector<std::size_t> under_way;
    std::vector<attempt_state> ended;
    std::size_t next = 0;
    request_deadline now = calls.now(calls.state);
    request_deadline next_start = now;
    for (;;) {
        // The deadline decides, not how a wait came back: a wait that ends
        // a little early leaves the attempts under way, not failed.
        if (now >= deadline) {
            close_all(calls, under_way);
            return {failure_timeout, 0};
        }
        while (next < count && now >= next_start && under_way.size() < most_attempts_at_once) {
            std::size_t index = next++;
            attempt_state state = calls.start(calls.state, index);
            if (state == attempt_connected) {
                close_all(calls, under_way);
                return {failure_none, index};
            }
            if (state == attempt_under_way) {
                under_way.push_back(index);
                next_start = now + delay;
            }
        }
        if (under_way.empty())
            return {failure_refused, 0};

        request_deadline until = deadline;
        if (next < count && under_way.size() < most_attempts_at_once && next_start < until)
            until = next_start;
        ended.assign(under_way.size(), attempt_under_way);
        calls.wait(calls.state, under_way, until, ended);
        now = calls.now(calls.state);

        // The first of the attempts (in the order they started) that
        // connected wins, and every other one is closed, even one that
        // connected too.
        for (std::size_t i = 0; i < under_way.size(); ++i) {
            if (ended[i] != attempt_connected)
                continue;
            for (std::size_t j = 0; j < under_way.size(); ++j)
                if (j != i)
                    calls.close(calls.state, under_way[j]);
            return {failure_none, under_way[i]};
        }
        // A failed one is closed and makes room for the next address at once.
        std::vector<std::size_t> still;
        for (std::size_t i = 0; i < under_way.size(); ++i) {
            if (ended[i] == attempt_failed) {
                calls.close(calls.state, under_way[i]);
                next_start = now;
            } else {
                still.push_back(under_way[i]);
            }
        }
        under_way.swap(still);
    }
}
