#include "http/resolve.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Shared by the waiting request and its lookup thread; whichever of the two
// lets go last frees it, so a thread left behind writes into live memory.
struct lookup_state {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool found = false;
    in_addr address;
};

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

    std::shared_ptr<lookup_state> state = std::make_shared<lookup_state>();
    auto run = [state, host, lookup] {
        in_addr found;
        bool ok = lookup(host, found);
        std::lock_guard<std::mutex> hold(state->lock);
        state->found = ok;
        state->address = found;
        state->done = true;
        state->finished.notify_one();
    };
    try {
        std::thread(run).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the lookup runs here, without a bound.
        run();
    }

    std::unique_lock<std::mutex> hold(state->lock);
    if (!state->finished.wait_until(hold, deadline, [&state] { return state->done; }))
        return lookup_timed_out;
    if (!state->found)
        return lookup_not_found;
    address = state->address;
    return lookup_found;
}
