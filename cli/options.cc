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

// The options that take a value, as "--name VALUE" or "--name=VALUE".
const char* const value_options[] = {"--renew",    "--password-file", "--ca-file", "--metrics",
                                     "--platform", "--world",         "--proxy",   "--noproxy"};

// True when word is the option name, alone or with "=VALUE"; value is then
// what follows "=", or nullptr for the name alone.
bool is_option(const char* word, const char* name, const char*& value)
{
    std::size_t size = std::strlen(name);
    if (std::strncmp(word, name, size) != 0 || (word[size] != '\0' && word[size] != '='))
        return false;
    value = word[size] == '=' ? word + size + 1 : nullptr;
    return true;
}

// The value of an option whose name came alone: the next argument, which
// is then passed over. False when there is none, or it is empty.
bool take_value(int argc, const char* const* argv, int& i, const char*& value)
{
    if (!value && i + 1 < argc)
        value = argv[++i];
    return value && *value;
}

// The value of an option that may be empty: the next argument when the
// name came alone. False when there is none.
bool take_any_value(int argc, const char* const* argv, int& i, const char*& value)
{
    if (!value && i + 1 < argc)
        value = argv[++i];
    return value != nullptr;
}

// The words parse_options takes as options.
bool option_name(const std::string& word)
{
    const char* value = nullptr;
    for (const char* name : value_options)
        if (is_option(word.c_str(), name, value))
            return true;
    return word == "-h" || word == "--help" || word == "-V" || word == "--version";
}

// What a reason may show of a word it did not understand: its first 32
// bytes, the printable ones. More could be a password glued to a letter,
// or bytes that move the terminal.
std::string shown_word(const std::string& word)
{
    std::string shown;
    for (unsigned char c : word.substr(0, 32))
        if (c >= 0x20 && c < 0x7F)
            shown += static_cast<char>(c);
    return shown;
}

} // namespace

int parse_options(int argc, const char* const* argv, run_options& options, std::string& reason)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string option = argv[i];
        const char* value = nullptr;
        if (option == "--")
            return i + 1;
        if (option == "-h" || option == "--help") {
            options.help = true;
        } else if (option == "-V" || option == "--version") {
            options.version = true;
        } else if (is_option(argv[i], "--renew", value)) {
            if (!take_value(argc, argv, i, value) || !read_count(value, options.renew_after)) {
                reason = "--renew needs a whole number of polls, 1 or more";
                return -1;
            }
        } else if (is_option(argv[i], "--password-file", value)) {
            if (!take_value(argc, argv, i, value)) {
                reason = "--password-file needs the name of a file";
                return -1;
            }
            options.password_file = value;
        } else if (is_option(argv[i], "--ca-file", value)) {
            if (!take_value(argc, argv, i, value)) {
                reason = "--ca-file needs a file of PEM certificates";
                return -1;
            }
            options.ca_file = value;
        } else if (is_option(argv[i], "--metrics", value)) {
            if (!take_value(argc, argv, i, value)) {
                reason = "--metrics needs the name of a file";
                return -1;
            }
            options.metrics_file = value;
        } else if (is_option(argv[i], "--platform", value) ||
                   is_option(argv[i], "--world", value)) {
            bool platform = option.compare(0, 10, "--platform") == 0;
            if (!take_value(argc, argv, i, value)) {
                reason = std::string(platform ? "--platform" : "--world") +
                         " needs a host, such as " + (platform ? "mixi.jp" : "m7.3gokushi.jp");
                return -1;
            }
            (platform ? options.platform_host : options.world_host) = value;
        } else if (is_option(argv[i], "--proxy", value)) {
            if (!take_any_value(argc, argv, i, value)) {
                reason = "--proxy needs a proxy's URL, such as http://proxy.example:3128, or '' "
                         "for none";
                return -1;
            }
            options.proxy_given = true;
            options.proxy = value;
        } else if (is_option(argv[i], "--noproxy", value)) {
            if (!take_any_value(argc, argv, i, value)) {
                reason = "--noproxy needs a list of hosts reached without the proxy, or '*'";
                return -1;
            }
            options.noproxy_given = true;
            options.noproxy = value;
        } else {
            // Only the option's name: a mistyped line may hold a password
            // further on.
            reason = "unknown option " + shown_word(option.substr(0, option.find('='))) +
                     " (--help lists the options)";
            return -1;
        }
    }
    return i;
}

bool check_positionals(int argc, const char* const* argv, int first, std::string& reason,
                       std::string& ignored)
{
    ignored.clear();
    for (int i = first + 1; i < argc && i < first + 3; ++i) {
        if (option_name(argv[i])) {
            reason = "options go before the e-mail address";
            return false;
        }
    }
    // Only an option's name is shown: any other word may be a secret.
    for (int i = first + 3; i < argc; ++i) {
        if (!ignored.empty())
            ignored += ", ";
        ignored += "argument " + std::to_string(i - first + 1);
        if (option_name(argv[i]))
            ignored += " (" + std::string(argv[i]).substr(0, std::string(argv[i]).find('=')) + ")";
    }
    return true;
}
