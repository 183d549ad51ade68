// A loopback server that answers every connection with the same bytes,
// for as many iterations as a benchmark runs. The scripted test server
// takes a fixed number of connections, so a new one is started, with the
// clock stopped, whenever the last is used up.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "tests/support/loopback_server.h"

struct serving {
    explicit serving(const std::string& answer) : answer(answer) {}

    // The port of a server with a connection left for the next request.
    int next_port(benchmark::State& state);

    std::string answer;
    std::unique_ptr<loopback_server> server;
    int left = 0;
};
