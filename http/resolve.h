// Name lookup under the deadline of a request. The platform's lookup takes
// no time limit, so it runs on a thread of its own that is left behind when
// the deadline passes first.
#pragma once

#include <chrono>
#include <string>

#include "http/http_client.h"
#include "http/socket_layer.h"

enum lookup_result { lookup_found, lookup_not_found, lookup_timed_out };

// Runs lookup for host, unless host is a dotted address.
lookup_result resolve(const std::string& host, std::chrono::steady_clock::time_point deadline,
                      in_addr& address, host_lookup lookup);
