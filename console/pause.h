#pragma once

#include <cstdint>

// Pauses for the whole number of seconds, also beyond what one 32-bit count
// of milliseconds can hold; a negative count does not pause.
void pause_seconds(std::int32_t seconds);
