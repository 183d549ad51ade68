// The whole command line read into what a run needs, or the one line that
// says what is wrong in it, before any prompt or connection.
#pragma once

#include <cstdint>
#include <string>

#include "cli/options.h"

struct command_line {
    run_options options;
    std::string email;
    // Empty: from --password-file or the prompt.
    std::string password;
    std::int32_t interval = 30;
    // The positional words after the interval, named by place ("argument
    // 4, argument 5"): a stray word may be a secret.
    std::string ignored;
};

// Reads argv[1] on: options anywhere before "--", then mail [passwd]
// [interval]. With --help or --version the positional words are not
// judged; with --from-report there must be none. False, with reason set to
// one line in the user's own words, for a wrong option, a missing or empty
// address, an interval that is no interval, or a password given beside
// --password-file.
bool read_command_line(int argc, const char* const* argv, command_line& line,
                       std::string& reason);
