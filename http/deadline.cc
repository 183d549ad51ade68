#include "http/deadline.h"

int ms_left(request_deadline deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count()) + (left.count() == 0);
}

int wait_until(SOCKET s, bool for_sending, request_deadline deadline)
{
    for (;;) {
        int left = ms_left(deadline);
        if (left == 0)
            return 0;
        int ready = wait_ready(s, for_sending, left);
        if (ready < 0 && interrupted())
            continue;
        return ready;
    }
}
