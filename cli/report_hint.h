// How to keep the report while watching it, in the shell of the platform:
// the last lines of --help.
#pragma once

#include <string>

std::string keeping_the_report(const std::string& program);
