// The run sequence: command line, password, and the four stages.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "session/settings.h"

// Runs the program; returns its exit status.
int run(int argc, const char* const* argv, const settings& hosts, std::istream& in,
        std::ostream& out, std::ostream& err);

// The printed copy of a cookie string: every value, from an equals sign up
// to the next semicolon, stands as three asterisks.
std::string mask_cookie(const std::string& cookie);
