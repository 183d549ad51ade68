// What the command line can change about the stand-in world.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct sandbox_settings {
    int platform_port = 23801;
    int proxy_port = 23802;
    int world_port = 23803;
    // Only ever written into URLs; nothing listens there.
    std::string interface_host = "127.0.0.1:23804";
    std::size_t page_bytes = 0;
    int read_timeout_seconds = 10;
    bool verbose = false;
    bool help = false;
};

extern const char* const sandbox_usage;

// Fills settings from the arguments after the program name. On a word it
// does not know or a value it cannot use, returns false and says why.
bool parse_options(const std::vector<std::string>& args, sandbox_settings& settings,
                   std::string& error);
