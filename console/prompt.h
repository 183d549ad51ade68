#pragma once

#include <istream>
#include <ostream>
#include <string>

// Shows the password prompt and reads one white-space-delimited word, with
// echo off when input is a terminal; empty when the input has no word. A
// word longer than 4,096 bytes is not read to its end: its error line is
// written and the result is false.
bool read_password(std::istream& in, std::ostream& out, std::string& password);
