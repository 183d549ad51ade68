#pragma once

#include <istream>
#include <ostream>
#include <string>

// Shows the password prompt and reads one white-space-delimited word, with
// echo off when input is a terminal. Empty when the input has no word.
std::string read_password(std::istream& in, std::ostream& out);
