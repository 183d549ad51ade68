// The options that may come before the e-mail address.
#pragma once

#include <cstdint>
#include <string>

struct run_options {
    bool help = false;
    bool version = false;
    // Polls in a row without any field after which the watcher signs in
    // again; 0 never does.
    std::int32_t renew_after = 0;
    // A PEM file of roots trusted beside the system's for https:// hosts.
    std::string ca_file;
};

// Reads the leading arguments that begin with "-" (an e-mail address never
// does) from argv[1] on; "--" ends them. Returns the index of the first
// positional argument, or -1 with reason set to one line that says what is
// wrong.
int parse_options(int argc, const char* const* argv, run_options& options, std::string& reason);
