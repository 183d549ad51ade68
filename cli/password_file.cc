#include "cli/password_file.h"

#include "cli/private_file.h"

namespace {

// As at the prompt: a longer password is refused rather than cut short.
const std::size_t longest_password = 4096;

} // namespace

bool read_password_file(const std::string& path, std::string& password, std::string& error)
{
    std::string content, reason;
    // The mark, the longest password and its line end.
    if (!read_private_file(path, 3 + longest_password + 2, content, reason)) {
        error = "password file " + path + ": " + reason;
        return false;
    }
    std::string::size_type start = content.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::string::size_type end = content.find('\n', start);
    std::string line = content.substr(start, end == std::string::npos ? end : end - start);
    if (end != std::string::npos && !line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > longest_password)
        reason = "the password is longer than 4096 bytes";
    else if (line.empty())
        reason = content.empty() ? "the file is empty" : "the first line is empty";
    if (!reason.empty()) {
        error = "password file " + path + ": " + reason;
        return false;
    }
    password = line;
    return true;
}
