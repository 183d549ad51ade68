// A process that may start no more threads (a task limit, a full address
// space): a lookup then cannot be bounded, so the request fails at once.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "http/resolve.h"

namespace {

bool slow_lookup(const std::string&, in_addr& address)
{
    std::this_thread::sleep_for(std::chrono::seconds(3));
    address.s_addr = htonl(INADDR_LOOPBACK);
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
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = address_space_in_use() + (2u << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(3);
    in_addr address;
    auto start = std::chrono::steady_clock::now();
    lookup_result result =
        resolve("stalls.test", std::chrono::steady_clock::now() + std::chrono::seconds(10), address,
                slow_lookup);
    auto took = std::chrono::steady_clock::now() - start;
    std::_Exit(result == lookup_busy && took < std::chrono::milliseconds(500) ? 0 : 1);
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
