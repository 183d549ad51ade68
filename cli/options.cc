#include "cli/options.h"

#include "cli/option_table.h"

namespace {

// The row word names, alone or with "=VALUE"; null for none, and for the
// rows that only the texts explain.
const option_row* row_of(const std::string& word)
{
    const std::string name = word.substr(0, word.find('='));
    for (const option_row& row : option_table())
        if ((row.set || row.take) &&
            (name == row.name || (row.short_name && name == row.short_name)))
            return &row;
    return nullptr;
}

// A word taken for an option: "-" alone is a word (a password may be
// just that), and no option begins with a digit, a negative interval does.
bool looks_like_option(const std::string& word)
{
    return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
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

// Shaped as a mistyped long option ("--metric", "--proxy=..."), not as a
// password that happens to begin with a dash.
bool option_shaped(const std::string& name)
{
    if (name.size() < 3 || name.compare(0, 2, "--") != 0)
        return false;
    for (char c : name.substr(2))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

std::string unknown_option(const std::string& word, int place, bool after_words)
{
    const std::string name = word.substr(0, word.find('='));
    // After the address the word may be the password: shown only when it
    // has an option's shape.
    if (after_words && !option_shaped(name))
        return "argument " + std::to_string(place) + " begins with \"-\" but is no option; it " +
               "is not shown, as it may be the password: a password that begins with \"-\" " +
               "goes after \"--\" (--help lists the options)";
    return "unknown option " + shown_word(name) + " (--help lists the options)";
}

} // namespace

bool option_name(const std::string& word)
{
    return row_of(word) != nullptr;
}

bool parse_options(int argc, const char* const* argv, run_options& options,
                   std::vector<positional>& words, std::string& reason)
{
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (options_end || !looks_like_option(word)) {
            words.push_back({word, i});
            continue;
        }
        if (word == "--") {
            options_end = true;
            continue;
        }
        const option_row* row = row_of(word);
        // A short name takes no "=VALUE".
        if (!row || (row->short_name && word.compare(0, 2, row->short_name) == 0 &&
                     word.size() > 2)) {
            reason = unknown_option(word, i, !words.empty());
            return false;
        }
        const std::string::size_type equals = word.find('=');
        if (row->set) {
            if (equals != std::string::npos) {
                reason = std::string(row->name) + " takes no value";
                return false;
            }
            row->set(options);
            continue;
        }
        std::string value;
        bool given = true;
        if (equals != std::string::npos)
            value = word.substr(equals + 1);
        else if (i + 1 < argc)
            value = argv[++i];
        else
            given = false;
        if (!given || !row->take(options, value)) {
            reason = row->needs;
            return false;
        }
    }
    return true;
}
