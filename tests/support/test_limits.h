// The client of a test, a fuzz target or a benchmark, with limits of its own.
#pragma once

#include "http/http_client.h"

// Where a test sets none of its own: the limits of a default build, a
// minute and 16 MiB.
const request_limits test_limits = {60000, 16u << 20, 16u << 20};

// A client with test_limits and the system's resolver.
inline http_client test_client()
{
    http_client client;
    client.limits = test_limits;
    return client;
}
