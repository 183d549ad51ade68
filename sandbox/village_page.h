// The village page of the world server, with amounts that grow over time.
#pragma once

#include <cstddef>

#include "sandbox/response.h"

struct village_amounts {
    long long wood;
    long long stone;
    long long iron;
    long long rice;
    long long population;
};

const long long population_cap = 900;

// The amounts after the given number of seconds since the world started.
village_amounts amounts_after(long long seconds);

// The page showing those amounts. When page_bytes is more than the plain
// page needs, filler goes before the resource spans so that the body is
// exactly page_bytes long and the spans sit near its end.
http_response village_response(const village_amounts& amounts, std::size_t page_bytes);
