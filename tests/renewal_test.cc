#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "session/renewal.h"

TEST(renewal_pause, starts_at_the_interval_doubles_and_stops_at_half_an_hour)
{
    struct {
        std::int32_t interval, min_pause;
        std::vector<std::int32_t> pauses; // after 1, 2, 3, ... failures
    } cases[] = {
        {1, 30, {30, 60, 120, 240, 480, 960, 1800, 1800}},
        {100, 30, {100, 200, 400, 800, 1600, 1800, 1800}},
        {0, 1, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 1800}},
        {1800, 30, {1800, 1800}},
        // An interval beyond the half hour is never cut short.
        {3600, 30, {3600, 3600}},
        {INT32_MAX, 30, {INT32_MAX, INT32_MAX}},
    };
    for (const auto& c : cases) {
        std::vector<std::int32_t> pauses;
        for (std::size_t failures = 1; failures <= c.pauses.size(); ++failures)
            pauses.push_back(renewal_pause(static_cast<int>(failures), c.interval, c.min_pause));
        EXPECT_EQ(pauses, c.pauses) << "interval " << c.interval;
        // Failures keep coming for weeks without the pause running over.
        EXPECT_EQ(renewal_pause(100000, c.interval, c.min_pause), c.pauses.back());
    }
}
