// fetch of a whole response from a loopback server: connect, request, the
// head and the body received in large pieces to the end of the connection.
#include <benchmark/benchmark.h>

#include "bench/serving.h"
#include "bench/village_page.h"
#include "http/http_client.h"
#include "tests/support/test_limits.h"

namespace {

void fetch_page(benchmark::State& state)
{
    const std::string page = village_page(static_cast<std::size_t>(state.range(0)));
    serving server(http_response_of(page));
    http_client client = test_client();
    for (auto _ : state) {
        std::string url = "http://127.0.0.1:" + std::to_string(server.next_port(state)) + "/";
        reset(client);
        fetch(url, "", client);
        if (client.body.size() != page.size()) {
            state.SkipWithError("the body came back short");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

} // namespace

BENCHMARK(fetch_page)
    ->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();
