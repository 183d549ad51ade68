// Reading back a file this program wrote before (a page that carries its
// history): only a regular file, opened without waiting, and only up to
// the size such a file has.
#pragma once

#include <cstddef>
#include <string>

enum class regular_file_read {
    read,
    missing,     // there is no such file
    not_regular, // a folder, a FIFO, a device
    too_large,   // more than the limit
    failed,      // it could not be opened or read
};

// The whole file in content, when it is regular and at most limit bytes.
regular_file_read read_regular_file(const std::string& path, std::size_t limit,
                                    std::string& content);
