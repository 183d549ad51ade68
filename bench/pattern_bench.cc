// The pattern search of one poll (five searches on the village page) with
// the program's own helper, on Boost.Regex.
#include <benchmark/benchmark.h>

#include "bench/village_page.h"
#include "bench/village_patterns.h"
#include "session/pattern.h"

namespace {

void pattern_search(benchmark::State& state, std::string (*make_page)(std::size_t))
{
    const std::string page = make_page(static_cast<std::size_t>(state.range(0)));
    std::string fields;
    for (const char* pattern : village_patterns)
        fields += group(search(pattern, page), 1) + "\t";
    if (fields != village_fields) {
        state.SkipWithError("the search does not find the amounts");
        return;
    }
    for (auto _ : state)
        for (const char* pattern : village_patterns)
            benchmark::DoNotOptimize(search(pattern, page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

} // namespace

BENCHMARK_CAPTURE(pattern_search, rows, village_page)
    ->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(pattern_search, inline_image, village_page_inline_image)
    ->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
