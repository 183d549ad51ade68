// The run sequence: command line, password, and the four stages.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "session/cookies.h"
#include "cli/settings.h"

// Runs the program; returns its exit status.
int run(int argc, const char* const* argv, const settings& hosts, std::istream& in,
        std::ostream& out, std::ostream& err);
