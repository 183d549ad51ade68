#include "cli/private_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

// On Windows the file's access list decides who reads it; the README shows
// the icacls command that closes it to its owner. It is not judged here.
bool read_private_file(const std::string& path, std::size_t limit, std::string& content,
                       std::string& reason)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        reason = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    content.assign(limit, '\0');
    file.read(&content[0], static_cast<std::streamsize>(limit));
    if (file.bad()) {
        reason = "cannot be read";
        return false;
    }
    content.resize(static_cast<std::size_t>(file.gcount()));
    return true;
}
