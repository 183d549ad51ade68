#include "http/resolve.h"

#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "http/socket_layer.h"

// The lookups under way, by lookup function and host. A resolver that hangs
// would otherwise leave one more thread behind with every request, for
// ever. The resolver and the threads it started share it, so that a thread
// still running after its resolver has gone finds it.
struct lookup_table {
    std::mutex lock;
    struct lookup_state;
    std::map<std::pair<host_lookup, std::string>, std::shared_ptr<lookup_state>> running;
};

// Shared by the waiting requests and their lookup thread; whichever lets go
// last frees it, so a thread left behind writes into live memory.
struct lookup_table::lookup_state {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool found = false;
    std::vector<ip_address> addresses;
};

namespace {

typedef lookup_table::lookup_state lookup_state;
typedef std::pair<host_lookup, std::string> lookup_key;

// Runs on the lookup's thread: the answer goes to every request waiting on
// it, and the host is free for a new lookup.
void look_up(const std::shared_ptr<lookup_table>& table, const std::shared_ptr<lookup_state>& state,
             const lookup_key& key)
{
    std::vector<ip_address> found;
    bool ok = false;
    try {
        ok = key.first(key.second, found) && !found.empty();
    } catch (const std::exception&) {
        // No memory for the answer: as far as the request can tell, nothing
        // was found.
        ok = false;
    }
    {
        std::lock_guard<std::mutex> hold(table->lock);
        auto running = table->running.find(key);
        if (running != table->running.end() && running->second == state)
            table->running.erase(running);
    }
    std::lock_guard<std::mutex> hold(state->lock);
    state->found = ok;
    state->addresses.swap(found);
    state->done = true;
    state->finished.notify_all();
}

// The lookup running for host, or a new one on a thread of its own; none
// when the resolver's bound of threads are running or no thread can be
// had. Then the request fails at once: a lookup on the caller's thread
// would have no bound at all.
std::shared_ptr<lookup_state> start_or_join(const std::shared_ptr<lookup_table>& table,
                                            const std::string& host, host_lookup lookup)
{
    std::lock_guard<std::mutex> hold(table->lock);
    try {
        lookup_key key(lookup, host);
        auto running = table->running.find(key);
        if (running != table->running.end())
            return running->second;
        if (table->running.size() >= static_cast<std::size_t>(most_lookup_threads))
            return nullptr;
        std::shared_ptr<lookup_state> state = std::make_shared<lookup_state>();
        running = table->running.emplace(key, state).first;
        try {
            std::thread(look_up, table, state, key).detach();
        } catch (const std::exception&) {
            table->running.erase(running);
            return nullptr;
        }
        return state;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Digits and dots alone, or a ":": an address, which needs no lookup and so
// no thread, even when it is not a valid one.
bool written_as_address(const std::string& host)
{
    return host.find(':') != std::string::npos ||
           (!host.empty() && host.find_first_not_of("0123456789.") == std::string::npos);
}

} // namespace

std::shared_ptr<lookup_table> new_lookup_table()
{
    return std::make_shared<lookup_table>();
}

lookup_result resolve(resolver& names, const std::string& host,
                      std::chrono::steady_clock::time_point deadline,
                      std::vector<ip_address>& addresses, host_lookup lookup)
{
    addresses.clear();
    ip_address address;
    if (host_address(host, address)) {
        addresses.push_back(address);
        return lookup_found;
    }
    if (written_as_address(host))
        return lookup_not_found;

    std::shared_ptr<lookup_state> state = start_or_join(names.lookups, host, lookup);
    if (!state)
        return lookup_busy;

    std::unique_lock<std::mutex> hold(state->lock);
    if (!state->finished.wait_until(hold, deadline, [&state] { return state->done; }))
        return lookup_timed_out;
    if (!state->found)
        return lookup_not_found;
    addresses = state->addresses;
    return lookup_found;
}

bool look_up_host(const std::string& host, std::vector<ip_address>& addresses)
{
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return false;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        ip_address address;
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            const sockaddr_in* v4 = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            std::memcpy(address.bytes.data(), &v4->sin_addr, 4);
        } else if (a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6)) {
            const sockaddr_in6* v6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
            address.version = 6;
            std::memcpy(address.bytes.data(), &v6->sin6_addr, 16);
        } else {
            continue;
        }
        addresses.push_back(address);
    }
    freeaddrinfo(found);
    return !addresses.empty();
}
