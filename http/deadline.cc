#include "http/deadline.h"

int ms_between(request_deadline now, request_deadline deadline)
{
    if (deadline <= now)
        return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
}

int ms_left(request_deadline deadline)
{
    return ms_between(std::chrono::steady_clock::now(), deadline);
}

int wait_until(SOCKET s, bool for_sending, request_deadline deadline)
{
    for (;;) {
        int left = ms_left(deadline);
        if (left == 0)
            return 0;
        int ready = wait_ready(s, for_sending, left);
        // Only the deadline ends the wait: Windows' timers may end it a
        // little before the time it was given.
        if (ready == 0 || (ready < 0 && interrupted()))
            continue;
        return ready;
    }
}
