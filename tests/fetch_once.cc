// One request, for the tests that run the client as a program of its own
// (the Windows build under Wine among them) against hostile TLS servers:
//
//   fetch_once CA_FILE DEADLINE_MS URL [TIMES]
//
// prints the request's failure (its number), the status, and how long the
// request took in milliseconds on the program's own clock, so that the
// start of Wine is not counted; then a line with the body. With TIMES the
// request is made that many times by the one client, as polls are (each
// resuming the TLS session of the one before), and the last one printed:
// what one poll costs is then told apart from what starting costs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "http/http_client.h"

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: fetch_once CA_FILE DEADLINE_MS URL [TIMES]\n");
        return 2;
    }
    http_client client;
    client.limits.deadline_ms = std::atoi(argv[2]);
    client.limits.head_bytes = client.limits.body_bytes = 16 << 20;
    std::string error;
    client.tls = new_tls_context(argv[1], error);
    if (!client.tls) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    int times = argc == 5 ? std::atoi(argv[4]) : 1;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < times; ++i) {
        reset(client);
        start = std::chrono::steady_clock::now();
        fetch(argv[3], "", client);
    }
    long long took = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
    std::printf("%d %d %lld\n%s\n", static_cast<int>(client.failure), client.status, took,
                client.body.c_str());
    return 0;
}
