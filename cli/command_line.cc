#include "cli/command_line.h"

#include <vector>

#include "cli/interval.h"

namespace {

// With --password-file the word after the address is the interval when it
// is written as one would be, with a digit first ("5m", "1.5", "-1");
// otherwise it is taken for a password, and never shown.
bool interval_shaped(const std::string& word)
{
    std::size_t at = !word.empty() && word[0] == '-' ? 1 : 0;
    return at < word.size() && word[at] >= '0' && word[at] <= '9';
}

} // namespace

bool read_command_line(int argc, const char* const* argv, command_line& line,
                       std::string& reason)
{
    std::vector<positional> words;
    if (!parse_options(argc, argv, line.options, words, reason))
        return false;
    if (line.options.help || line.options.version)
        return true;
    // A page made from a report signs in nowhere: a word given with it
    // would be an address or a password that nothing uses.
    if (!line.options.report_file.empty()) {
        if (!words.empty()) {
            reason = "--from-report takes no address, password or interval (argument " +
                     std::to_string(words[0].place) + ")";
            return false;
        }
        return true;
    }
    if (words.empty()) {
        reason = "the e-mail address is missing";
        return false;
    }
    line.email = words[0].text;
    // An unset variable in a service's configuration gives an empty word.
    if (line.email.empty()) {
        reason = "the e-mail address is empty";
        return false;
    }
    const bool from_file = !line.options.password_file.empty();
    const positional* password = words.size() > 1 ? &words[1] : nullptr;
    const positional* interval = words.size() > 2 ? &words[2] : nullptr;
    if (from_file && words.size() == 2 && interval_shaped(words[1].text)) {
        interval = password;
        password = nullptr;
    }
    if (interval && !read_interval(interval->text, line.interval, reason))
        return false;
    if (password)
        line.password = password->text;
    if (from_file && !line.password.empty()) {
        reason = "a password argument and --password-file: give one of them";
        return false;
    }
    for (std::size_t i = 3; i < words.size(); ++i) {
        if (!line.ignored.empty())
            line.ignored += ", ";
        line.ignored += "argument " + std::to_string(words[i].place);
        if (option_name(words[i].text))
            line.ignored += " (" + words[i].text.substr(0, words[i].text.find('=')) + ")";
    }
    return true;
}
