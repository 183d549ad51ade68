// Name lookup under the deadline of a request. The platform's lookup takes
// no time limit, so it runs on a thread of its own that is left behind when
// the deadline passes first. A later request through the same resolver for
// the same host (and lookup function) waits on that lookup rather than
// starting another, and lookup_busy tells that no lookup could start: the
// resolver's bound of threads were running, or no thread could be had.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "http/lookup.h"

enum lookup_result { lookup_found, lookup_not_found, lookup_timed_out, lookup_busy };

// Lookups a resolver runs at once unless it is given another bound.
const int most_lookup_threads = 4;

// The addresses of host, in the order to try them: at once for an address
// (IPv4 in any form inet_addr reads, IPv6 without brackets), else from
// lookup on a thread of names.
lookup_result resolve(resolver& names, const std::string& host,
                      std::chrono::steady_clock::time_point deadline,
                      std::vector<ip_address>& addresses, host_lookup lookup);

// The system's lookup: IPv6 and IPv4 addresses, in the order the system
// prefers. Safe to call from several threads at once.
bool look_up_host(const std::string& host, std::vector<ip_address>& addresses);
