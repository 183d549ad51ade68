// The pattern search of one poll (the five fields of the village page): the
// program's fixed searches, and the same patterns on Boost.Regex.
#include <benchmark/benchmark.h>

#include "bench/village_page.h"
#include "session/page_formats.h"
#include "tests/support/patterns.h"
#include "tests/support/regex_search.h"

namespace {

// Joins group 1 of every field find_village_fields returns, each followed by a tab, to give the
// same form as village_fields.
std::string poll_fields(const std::string& page)
{
    village_matches found = find_village_fields(page);
    std::string fields;
    for (const pattern_match& field : found.fields)
        fields += group(field, page, 1) + "\t";
    return fields;
}

// Checks the result once before timing and skips with an error when the amounts are not found. The
// timed loop then runs the whole search, and bytes processed is iterations times page size.
void fixed_search(benchmark::State& state, std::string (*make_page)(std::size_t))
{
    const std::string page = make_page(static_cast<std::size_t>(state.range(0)));
    if (poll_fields(page) != village_fields) {
        state.SkipWithError("the search does not find the amounts");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(poll_fields(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// Runs the patterns one by one, each search a separate pass over the page, and checks the joined
// groups against village_fields before timing.
void boost_search(benchmark::State& state, std::string (*make_page)(std::size_t))
{
    const std::string page = make_page(static_cast<std::size_t>(state.range(0)));
    const std::vector<std::string> patterns = village_patterns();
    std::string fields;
    for (const std::string& pattern : patterns)
        fields += group(search(pattern, page), page, 1) + "\t";
    if (fields != village_fields) {
        state.SkipWithError("the search does not find the amounts");
        return;
    }
    // Results are discarded; only the first check above proves they are right.
    for (auto _ : state)
        for (const std::string& pattern : patterns)
            benchmark::DoNotOptimize(search(pattern, page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

} // namespace

// Each page maker runs at 10 KiB, 100 KiB and 1 MiB, reported in microseconds of CPU time, since
// there is no UseRealTime here.
BENCHMARK_CAPTURE(fixed_search, rows, village_page)
    ->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fixed_search, underscores, village_page_underscores)
    ->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fixed_search, inline_image, village_page_inline_image)
    ->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(boost_search, rows, village_page)
    ->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(boost_search, underscores, village_page_underscores)
    ->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(boost_search, inline_image, village_page_inline_image)
    ->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
