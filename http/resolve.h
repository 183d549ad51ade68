// Name lookup under the deadline of a request. The platform's lookup takes
// no time limit, so it runs on a thread of its own that is left behind when
// the deadline passes first. A later request for the same host (through the
// same lookup function) waits on that lookup rather than starting another,
// and lookup_busy tells that no lookup could start: most_lookup_threads
// were running, or no thread could be had.
#pragma once

#include <chrono>
#include <string>

#include "http/http_client.h"
#include "http/socket_layer.h"

enum lookup_result { lookup_found, lookup_not_found, lookup_timed_out, lookup_busy };

// Lookups that may run at once, each on a thread of its own.
const int most_lookup_threads = 4;

// Runs lookup for host, unless host is a dotted address.
lookup_result resolve(const std::string& host, std::chrono::steady_clock::time_point deadline,
                      in_addr& address, host_lookup lookup);
