// The same five searches with std::regex (ECMAScript), for comparison.
//
// libstdc++ matches by recursion, deeper with every character one attempt
// consumes: with an 8 MiB stack it overflows once a single attempt runs
// over about 26,000 characters, whatever the length of the whole page. On
// the page of short rows no attempt gets far, so every size survives; on the
// inline-image page "<img[^>]+" runs across the whole picture, so only the
// 10 KB page is measured there (100 KB and 1 MB crash the process).
#include <benchmark/benchmark.h>

#include <regex>

#include "bench/village_page.h"
#include "tests/support/patterns.h"

namespace {

std::string first_group(const std::string& pattern, const std::string& page)
{
    std::smatch found;
    if (!std::regex_search(page, found, std::regex(pattern, std::regex::ECMAScript)))
        return std::string();
    return found[1].str();
}

void std_regex_search(benchmark::State& state, std::string (*make_page)(std::size_t))
{
    const std::string page = make_page(static_cast<std::size_t>(state.range(0)));
    const std::vector<std::string> patterns = village_patterns();
    std::string fields;
    for (const std::string& pattern : patterns)
        fields += first_group(pattern, page) + "\t";
    if (fields != village_fields) {
        state.SkipWithError("the search does not find the amounts");
        return;
    }
    // Compiled on every search, as the program's own helper does.
    for (auto _ : state)
        for (const std::string& pattern : patterns) {
            std::smatch found;
            benchmark::DoNotOptimize(
                std::regex_search(page, found, std::regex(pattern, std::regex::ECMAScript)));
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

} // namespace

BENCHMARK_CAPTURE(std_regex_search, rows, village_page)
    ->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(std_regex_search, inline_image, village_page_inline_image)
    ->Arg(10 << 10)->Unit(benchmark::kMicrosecond);
