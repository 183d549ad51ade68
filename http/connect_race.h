// Connecting to a host of several addresses as RFC 8305 (Happy Eyeballs
// v2) has it: the addresses in an order that alternates their families, a
// new attempt every attempt_delay_ms while the earlier ones are still under
// way (at once when one fails), the first to connect kept and the others
// closed, all within the request's deadline. An address that drops packets
// then costs a delay, not the request. The clock, the sockets and the wait
// on them come in as calls, so the order of events is tested on a
// simulated clock.
#pragma once

#include <cstddef>
#include <vector>

#include "http/address.h"
#include "http/byte_stream.h"

// RFC 8305's "Connection Attempt Delay", at its recommended value.
const int attempt_delay_ms = 250;

// Attempts under way at once at most: what one wait of every platform can
// watch (Windows' select takes 64 sockets). A later address waits until
// one of them ends.
const std::size_t most_attempts_at_once = 64;

// The addresses with their families alternating, the family of the first
// address (the one the system prefers) first; each family keeps its order.
std::vector<ip_address> interleave_families(const std::vector<ip_address>& addresses);

enum attempt_state { attempt_under_way, attempt_connected, attempt_failed };

struct attempt_calls {
    request_deadline (*now)(void* state);
    // Starts the attempt on the address numbered index. A failed one leaves
    // nothing to close.
    attempt_state (*start)(void* state, std::size_t index);
    // Waits, at most until `until`, for attempts under way to end, and sets
    // ended[i] for the attempt numbered under_way[i] (ended comes with as
    // many entries, each attempt_under_way). It may come back with none
    // ended before `until` (a signal, a coarse timer): the race then reads
    // the clock and goes on.
    void (*wait)(void* state, const std::vector<std::size_t>& under_way, request_deadline until,
                 std::vector<attempt_state>& ended);
    // Closes an attempt that was under way or has failed since.
    void (*close)(void* state, std::size_t index);
    void* state;
};

struct race_result {
    // failure_none, failure_timeout (the deadline came first) or
    // failure_refused (every attempt failed).
    request_failure failure;
    // With failure_none: the address whose attempt won, left open.
    std::size_t winner;
};

// Races attempts on the addresses numbered 0 to count - 1, in that order.
// Every attempt but the winner is closed before it returns.
race_result race_attempts(std::size_t count, request_deadline deadline, const attempt_calls& calls);
