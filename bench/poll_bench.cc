// One whole poll: fetch the village page from a loopback server, search the
// five amounts and print the report line.
#include <benchmark/benchmark.h>

#include <sstream>

#include "bench/serving.h"
#include "bench/village_page.h"
#include "session/stages.h"
#include "session/watch.h"
#include "tests/support/test_limits.h"

namespace {

void poll_once(benchmark::State& state)
{
    serving server(http_response_of(village_page(static_cast<std::size_t>(state.range(0)))));
    std::ostringstream out;
    watch_plan plan;
    plan.interval = -1;
    cause_log causes;
    const watch_clock clock = real_clock();
    const account nobody;
    for (auto _ : state) {
        settings hosts;
        hosts.network_timeout_ms = test_limits.deadline_ms;
        hosts.body_limit_bytes = test_limits.body_bytes;
        hosts.game_world_host = "http://127.0.0.1:" + std::to_string(server.next_port(state));
        out.str("");
        watch_run run(nobody, plan, hosts, out, causes, clock);
        run.game_cookie = "SSID=0123abcd;";
        poll_step(run);
        if (out.str().find(std::string("\t") + village_fields + "\n") == std::string::npos) {
            state.SkipWithError("the poll did not report the amounts");
            break;
        }
    }
}

} // namespace

BENCHMARK(poll_once)
    ->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();
