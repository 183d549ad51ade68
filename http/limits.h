// Bounds that keep one request from holding the program or its memory for
// ever. They start at the build settings; tests shorten them.
#pragma once

#include <cstddef>

extern int network_timeout_ms;
extern std::size_t body_limit_bytes;
