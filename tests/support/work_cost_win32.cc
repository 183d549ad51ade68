/*
 * Reads the calling thread's processor time from GetThreadTimes.
 */
#include "tests/support/work_cost.h"

#include <windows.h>

namespace {

double seconds_of(const FILETIME& time)
{
    ULARGE_INTEGER ticks;
    ticks.LowPart = time.dwLowDateTime;
    ticks.HighPart = time.dwHighDateTime;
    // In units of 100 ns.
    return static_cast<double>(ticks.QuadPart) * 1e-7;
}

} // namespace

double thread_cpu_seconds()
{
    FILETIME created, ended, kernel, user;
    // A failed call reads as 0 seconds.
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user))
        return 0;
    // Kernel time counts with user time, so the system calls the work makes are charged to it.
    return seconds_of(kernel) + seconds_of(user);
}
