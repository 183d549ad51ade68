#include "http/resolve.h"

#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// Shared by the waiting requests and their lookup thread; whichever lets go
// last frees it, so a thread left behind writes into live memory.
struct lookup_state {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool found = false;
    in_addr address;
};

// The lookups under way, by lookup function and host. A resolver that hangs would otherwise
// leave one more thread behind with every request, for ever. Never freed,
// so that a thread still running at exit finds it.
struct lookup_table {
    std::mutex lock;
    std::map<std::pair<host_lookup, std::string>, std::shared_ptr<lookup_state>> running;
};

lookup_table& lookups()
{
    static lookup_table* table = new lookup_table;
    return *table;
}

// Runs on the lookup's thread: the answer goes to every request waiting on
// it, and the host is free for a new lookup.
void look_up(const std::shared_ptr<lookup_state>& state, const std::string& host,
             host_lookup lookup)
{
    in_addr found;
    bool ok = lookup(host, found);
    {
        lookup_table& table = lookups();
        std::lock_guard<std::mutex> hold(table.lock);
        auto running = table.running.find({lookup, host});
        if (running != table.running.end() && running->second == state)
            table.running.erase(running);
    }
    std::lock_guard<std::mutex> hold(state->lock);
    state->found = ok;
    state->address = found;
    state->done = true;
    state->finished.notify_all();
}

// The lookup running for host, or a new one on a thread of its own; none
// when most_lookup_threads are running or no thread can be had. Then the
// request fails at once: a lookup on the caller's thread would have no
// bound at all.
std::shared_ptr<lookup_state> start_or_join(const std::string& host, host_lookup lookup)
{
    lookup_table& table = lookups();
    std::lock_guard<std::mutex> hold(table.lock);
    auto running = table.running.find({lookup, host});
    if (running != table.running.end())
        return running->second;
    if (table.running.size() >= static_cast<std::size_t>(most_lookup_threads))
        return nullptr;
    try {
        std::shared_ptr<lookup_state> state = std::make_shared<lookup_state>();
        table.running[{lookup, host}] = state;
        std::thread(look_up, state, host, lookup).detach();
        return state;
    } catch (const std::exception&) {
        table.running.erase({lookup, host});
        return nullptr;
    }
}

// Digits and dots alone: a dotted address, which needs no lookup and so no
// thread.
bool dotted_address(const std::string& host, in_addr& address)
{
    if (host.empty() || host.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    address.s_addr = inet_addr(host.c_str());
    return address.s_addr != INADDR_NONE;
}

} // namespace

lookup_result resolve(const std::string& host, std::chrono::steady_clock::time_point deadline,
                      in_addr& address, host_lookup lookup)
{
    if (dotted_address(host, address))
        return lookup_found;

    std::shared_ptr<lookup_state> state = start_or_join(host, lookup);
    if (!state)
        return lookup_busy;

    std::unique_lock<std::mutex> hold(state->lock);
    if (!state->finished.wait_until(hold, deadline, [&state] { return state->done; }))
        return lookup_timed_out;
    if (!state->found)
        return lookup_not_found;
    address = state->address;
    return lookup_found;
}
