// Reading a file that only its owner should be able to read. How "only its
// owner" is told differs between the platforms.
#pragma once

#include <cstddef>
#include <string>

// At most limit bytes from the start of the file. False, with the reason,
// when it cannot be read or others can read it.
bool read_private_file(const std::string& path, std::size_t limit, std::string& content,
                       std::string& reason);

// The help's lines on making a file readable by its owner only, each
// indented as the options' texts are.
std::string owner_only_help();
