/*
 * Polls the connection and the stop descriptor together until the deadline, and maps the result to
 * one outcome, so that callers keep calling while they get wait_again.
 */
#include "sandbox/waiting.h"

#include <cerrno>
#include <poll.h>

wait_outcome wait_for(int fd, short events, int stop_fd, clock_type::time_point deadline)
{
    clock_type::time_point now = clock_type::now();
    if (now >= deadline)
        return wait_give_up;
    // duration_cast truncates, which would wake the poll just before the deadline; with 2.7 ms
    // left the wait becomes 2 ms, plus 1 gives 3.
    long long wait_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    pollfd fds[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    int ready = poll(fds, 2, static_cast<int>(wait_ms));
    if (ready < 0 && errno == EINTR)
        return wait_again;
    if (ready < 0 || fds[1].revents != 0)
        return wait_give_up;
    return ready == 0 ? wait_again : wait_ready;
}
