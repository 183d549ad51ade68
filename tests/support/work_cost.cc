/*
 * Measures processor time per call by repeating work until a budget is spent, and compares the
 * cost per byte of one large input with that of 16 smaller ones.
 */
#include "tests/support/work_cost.h"

#include <vector>

double cost_per_call(const std::function<void()>& work, double spend)
{
    // Once before counting: the first call pays for pages that the next
    // ones find ready.
    work();
    double start = thread_cpu_seconds(), spent = 0;
    long calls = 0;
    // The do-while counts at least one call, so calls is never zero in the division, even when
    // spend is 0.
    do {
        work();
        ++calls;
        spent = thread_cpu_seconds() - start;
    } while (spent < spend);
    return spent / static_cast<double>(calls);
}

double cost_growth(const std::function<std::string(std::size_t size)>& make,
                   const std::function<void(const std::string& input)>& work, std::size_t size)
{
    const std::size_t parts = 16;
    const std::string large = make(size);
    std::vector<std::string> small;
    for (std::size_t i = 0; i < parts; ++i)
        small.push_back(make(size / parts));
    std::size_t next = 0;
    double large_cost = cost_per_call([&] { work(large); });
    double small_cost = cost_per_call([&] {
        work(small[next]);
        // The small inputs are taken in turn, 0 to 15 and round again.
        next = (next + 1) % parts;
    });
    return (large_cost / static_cast<double>(large.size())) /
           (small_cost / static_cast<double>(small[0].size()));
}
