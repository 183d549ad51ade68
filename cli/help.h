// The texts of --help and --version, and the usage line.
#pragma once

#include <ostream>
#include <string>

#include "cli/settings.h"

// The usage line that names the options too, with its line end.
std::string usage_with_options(const std::string& program);

void print_help(const std::string& program, std::ostream& out);

// The version and the hosts the program was built for.
void print_version(const settings& hosts, std::ostream& out);
