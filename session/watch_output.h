// What the watch tells of what it sees. Each output (the report on
// standard output, the metrics file, ...) is told of every sign-in and
// every poll, in the order the watch lists them; an output writes what it
// keeps and says nothing back.
#pragma once

#include <cstdint>
#include <functional>

#include "session/reading.h"
#include "session/stage_report.h"

struct sign_in_news {
    // Seconds since 1970, when it ended.
    std::int64_t time = 0;
    bool worked = false;
    // Its progress lines, and the error and cause of the stage that failed.
    const stage_report& report;
};

struct watch_output {
    std::function<void(const sign_in_news&)> signed_in;
    std::function<void(const village_reading&)> polled;
};
