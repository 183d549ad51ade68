// What a stage of a sign-in has to say. Stages return it and write
// nothing: the watch writes every line.
#pragma once

#include <string>
#include <vector>

// A stage that failed has its fixed error line and, for standard error,
// the line that tells why; progress lines come before either.
struct stage_report {
    std::vector<std::string> progress;
    std::string error;
    std::string cause;
    // For standard error, before the cause: what a stage that went on
    // left out (cookies past a host's limits).
    std::vector<std::string> notes;
    bool failed() const { return !error.empty(); }
};
