// One whole poll: fetch the village page from a loopback server, search the
// five amounts and print the report line, by the watch itself from a game
// session signed in already.
#include <benchmark/benchmark.h>

#include <sstream>

#include "bench/serving.h"
#include "bench/village_page.h"
#include "session/watch.h"
#include "tests/support/test_limits.h"
#include "tests/support/watch_fixtures.h"

namespace {

void poll_once(benchmark::State& state)
{
    serving server(http_response_of(village_page(static_cast<std::size_t>(state.range(0)))));
    std::ostringstream out;
    watch_plan plan;
    plan.interval = -1;
    cause_log causes;
    const account nobody;
    for (auto _ : state) {
        settings hosts;
        hosts.network_timeout_ms = test_limits.deadline_ms;
        hosts.body_limit_bytes = test_limits.body_bytes;
        hosts.game_world_host = "http://127.0.0.1:" + std::to_string(server.next_port(state));
        out.str("");
        watch(nobody, plan, hosts, out, causes, real_clock(), signed_in_already("SSID=0123abcd;"));
        if (out.str().find(std::string("\t") + village_fields + "\n") == std::string::npos) {
            state.SkipWithError("the poll did not report the amounts");
            break;
        }
    }
}

} // namespace

BENCHMARK(poll_once)
    ->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();
