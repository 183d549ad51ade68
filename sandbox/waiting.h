// Waiting on a connection with a deadline, while the server may be stopping.
#pragma once

#include <chrono>

typedef std::chrono::steady_clock clock_type;

enum wait_outcome {
    wait_ready,   // fd is ready for events
    wait_again,   // nothing yet, or interrupted: wait once more
    wait_give_up  // the deadline passed, the wait failed, or the server is stopping
};

// Waits until fd is ready for events (POLLIN or POLLOUT), the deadline
// passes, or stop_fd becomes readable.
wait_outcome wait_for(int fd, short events, int stop_fd, clock_type::time_point deadline);
