#include "bench/serving.h"

#include <vector>

namespace {

// Each connection holds a copy of the answer, so a batch of 1 MB answers
// stays small in memory.
const int batch = 16;

} // namespace

int serving::next_port(benchmark::State& state)
{
    if (left == 0) {
        state.PauseTiming();
        server.reset();
        std::vector<std::vector<server_step>> scripts(batch, {send_step(answer)});
        server.reset(new loopback_server(scripts));
        left = batch;
        state.ResumeTiming();
    }
    --left;
    return server->port;
}
