/*
 * Splits the wait into pause_ms calls of at most UINT32_MAX milliseconds; the 64-bit product never
 * overflows.
 */
#include "console/pause.h"

#include "console/console.h"

void pause_seconds(std::int32_t seconds)
{
    if (seconds <= 0)
        return;
    std::uint64_t ms = static_cast<std::uint64_t>(seconds) * 1000;
    while (ms > 0) {
        std::uint32_t part = ms > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(ms);
        pause_ms(part);
        ms -= part;
    }
}
