#include "cli/options.h"

#include <cstring>

namespace {

// A whole number of at least 1 in plain digits, within 32 bits.
bool read_count(const char* text, std::int32_t& count)
{
    if (!*text)
        return false;
    std::int64_t value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + (*c - '0');
        if (value > INT32_MAX)
            return false;
    }
    if (value < 1)
        return false;
    count = static_cast<std::int32_t>(value);
    return true;
}

} // namespace

int parse_options(int argc, const char* const* argv, run_options& options, std::string& reason)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string option = argv[i];
        if (option == "--")
            return i + 1;
        if (option == "-h" || option == "--help") {
            options.help = true;
        } else if (option == "-V" || option == "--version") {
            options.version = true;
        } else if (option == "--renew" || option.compare(0, 8, "--renew=") == 0) {
            const char* value = nullptr;
            if (option.size() > 7)
                value = argv[i] + 8;
            else if (i + 1 < argc)
                value = argv[++i];
            if (!value || !read_count(value, options.renew_after)) {
                reason = "--renew needs a whole number of polls, 1 or more";
                return -1;
            }
        } else if (option == "--ca-file" || option.compare(0, 10, "--ca-file=") == 0) {
            const char* value = nullptr;
            if (option.size() > 9)
                value = argv[i] + 10;
            else if (i + 1 < argc)
                value = argv[++i];
            if (!value || !*value) {
                reason = "--ca-file needs a file of PEM certificates";
                return -1;
            }
            options.ca_file = value;
        } else {
            // Only the option's name: a mistyped line may hold a password
            // further on.
            reason = "unknown option " + option.substr(0, option.find('=')) +
                     " (--help lists the options)";
            return -1;
        }
    }
    return i;
}
