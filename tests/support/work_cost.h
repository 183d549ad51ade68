// What a piece of work costs in processor time of the calling thread.
// Other programs on the machine do not count, so that two costs compared
// tell linear work from quadratic as well on a loaded machine as on an idle
// one.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// The processor time the calling thread has used, in seconds. Its step is
// the system's: a nanosecond on Linux, 10 ms under Wine.
double thread_cpu_seconds();

// The cost of one call of work, in processor seconds: work is called again
// and again until at least spend seconds went on it, so that even a coarse
// clock gives the cost to a few percent.
double cost_per_call(const std::function<void()>& work, double spend = 0.2);

// How many times more a byte of input costs work when the input is made
// (by make) of size bytes than of size / 16: about 1 for work linear in
// its input, 16 for quadratic work. The small inputs are 16 of their own,
// taken in turn, so that the caches hold as little of them as of the large
// one and only the work itself is compared.
double cost_growth(const std::function<std::string(std::size_t size)>& make,
                   const std::function<void(const std::string& input)>& work, std::size_t size);
