// Small pieces the client and session tests share.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "session/settings.h"
#include "tests/support/loopback_server.h"

// Shortens a limit for one test and puts it back afterwards.
template <typename T> struct scoped_limit {
    scoped_limit(T& limit, T value) : limit(limit), saved(limit) { limit = value; }
    ~scoped_limit() { limit = saved; }
    T& limit;
    T saved;
};

// Settings whose platform and world are loopback servers on these ports.
settings hosts_at(int platform, int world);

// A script that answers 200 with these head lines and body, then closes.
std::vector<server_step> answer(const std::vector<std::string>& head_lines,
                                const std::string& body = "");

// The report lines of poll_village without their time fields, after
// checking that each time field is the time of its poll (not before before).
std::vector<std::string> report_fields(const std::string& output, std::time_t before);
