// A process that may start no more threads (a task limit, a full address
// space): a lookup then cannot be bounded, so the request fails at once.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "http/resolve.h"

namespace {

// Answers at once, and tells that it ran: with no thread to run it on, it
// must not run on the caller's, where nothing would bound it.
std::atomic<bool> lookup_ran{false};

bool telling_lookup(const std::string&, std::vector<ip_address>& addresses)
{
    lookup_ran = true;
    addresses.push_back(ip_address());
    return true;
}

// The address space the process has now, in bytes.
rlim_t address_space_in_use()
{
    unsigned long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return static_cast<rlim_t>(pages) * 4096;
}

// In a child: room for a little more memory, none for a thread's stack.
void lookup_without_threads()
{
    resolver names;
    std::vector<ip_address> addresses;
    addresses.reserve(4);
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = address_space_in_use() + (2u << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(3);
    lookup_result result = resolve(names, "stalls.test",
                                   std::chrono::steady_clock::now() + std::chrono::seconds(10),
                                   addresses, telling_lookup);
    // Failed at once: a lookup waited for on a thread would have answered
    // (found), and one run here would have told.
    std::_Exit(result == lookup_busy && !lookup_ran ? 0 : 1);
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
#define NEEDS_PLAIN_ADDRESS_SPACE(name) DISABLED_##name
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NEEDS_PLAIN_ADDRESS_SPACE(name) DISABLED_##name
#endif
#endif
#ifndef NEEDS_PLAIN_ADDRESS_SPACE
#define NEEDS_PLAIN_ADDRESS_SPACE(name) name
#endif

TEST(lookup, NEEDS_PLAIN_ADDRESS_SPACE(without_a_thread_the_request_fails_at_once))
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(lookup_without_threads(), testing::ExitedWithCode(0), "");
}
