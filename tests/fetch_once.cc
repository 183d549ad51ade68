// One request, for the tests that run the client as a program of its own
// (the Windows build under Wine among them) against hostile TLS servers:
//
//   fetch_once CA_FILE DEADLINE_MS URL
//
// prints the request's failure (its number), the status, and how long the
// request took in milliseconds on the program's own clock, so that the
// start of Wine is not counted; then a line with the body.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "http/http_client.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: fetch_once CA_FILE DEADLINE_MS URL\n");
        return 2;
    }
    http_client client;
    client.limits.deadline_ms = std::atoi(argv[2]);
    client.limits.head_bytes = client.limits.body_bytes = 1 << 20;
    std::string error;
    if (!use_ca_file(client, argv[1], error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    fetch(argv[3], "", client);
    long long took = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
    std::printf("%d %d %lld\n%s\n", static_cast<int>(client.failure), client.status, took,
                client.body.c_str());
    return 0;
}
