// The password for unattended runs, read from a file, so that it shows
// neither in the process list nor needs standard input.
#pragma once

#include <string>

// The password is the file's first line as it stands, blanks kept, without
// its line end (LF or CR LF) and without a leading byte-order mark, which
// editors on Windows put there: UTF-8's is taken off, and a file with
// UTF-16's (little or big endian) is read as UTF-16 and gives UTF-8. False,
// with one line in error naming the file and the fault, when the file
// cannot be read, holds no password, has a NUL byte in its first line (UTF-16
// without the mark), or can be read by other users.
bool read_password_file(const std::string& path, std::string& password, std::string& error);
