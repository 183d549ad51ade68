// Polls back to back while every host lookup hangs, as with a dead
// resolver, so that the threads and memory a long run of stalled lookups
// leaves behind can be watched from outside (/proc/PID/status). Not a test:
//   stalled_lookups SECONDS [DEADLINE_MS [HOSTS]]
// HOSTS > 1 cycles through that many host names, as a world page naming
// new proxy hosts would.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "http/http_client.h"
#include "tests/support/test_limits.h"
#include "http/resolve.h"

namespace {

bool hanging_lookup(const std::string&, std::vector<ip_address>&)
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: stalled_lookups SECONDS [DEADLINE_MS [HOSTS]]\n");
        return 2;
    }
    int seconds = std::atoi(argv[1]);
    int deadline_ms = argc > 2 ? std::atoi(argv[2]) : 1000;
    int hosts = argc > 3 ? std::atoi(argv[3]) : 1;

    // One resolver for the run, as the watcher keeps one for all its
    // clients: its bound holds across them.
    resolver names;
    std::map<int, long> failures;
    long polls = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        http_client client = test_client();
        client.limits.deadline_ms = deadline_ms;
        client.names = names;
        client.lookup = hanging_lookup;
        fetch("http://stalls" + std::to_string(polls % hosts) + ".test/village.php", "", client);
        ++failures[client.failure];
        ++polls;
    }
    std::printf("polls %ld;", polls);
    for (const auto& f : failures)
        std::printf(" failure %d: %ld;", f.first, f.second);
    std::printf("\n");
    std::fflush(stdout);
    // Exit at once: the lookup threads never end.
    std::_Exit(0);
}
