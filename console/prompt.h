#pragma once

#include <istream>
#include <ostream>
#include <string>

enum password_input {
    password_typed,     // a line came, perhaps empty
    password_too_long,  // its error line is written
    password_no_line,   // the input ended before a byte of a line
};

// Shows the password prompt and reads one line as it was typed, blanks
// kept, without its line end (LF or CR LF), with echo off when input is a
// terminal. A line longer than 4,096 bytes is not read to its end: its
// error line is written and the password stays empty.
password_input read_password(std::istream& in, std::ostream& out, std::string& password);
