#include "cli/interval_note.h"

#include <cstdint>

namespace {

// The argument as the user can read it on a terminal: control bytes would
// move the cursor or end the line.
std::string shown(const std::string& text)
{
    const std::size_t longest = 40;
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < longest; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        out += c < 0x20 || c == 0x7F ? '?' : text[i];
    }
    return text.size() > longest ? out + "..." : out;
}

struct unit {
    char letter;
    std::int64_t seconds;
};

const unit units[] = {{'s', 1}, {'m', 60}, {'h', 3600}};

} // namespace

bool interval_word(const std::string& text, std::int32_t& value)
{
    std::int64_t seconds = 1;
    std::string count = text;
    for (const unit& u : units) {
        if (!text.empty() && text.back() == u.letter) {
            seconds = u.seconds;
            count.pop_back();
        }
    }
    // Only a count without a unit may be negative: "-1" polls once.
    bool negative = seconds == 1 && !count.empty() && count[0] == '-';
    std::string digits = negative ? count.substr(1) : count;
    // Written as the value is: "030", "+3" and "-0" are read, but said how.
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of("0123456789") != std::string::npos ||
        (digits.size() > 1 && digits[0] == '0') || (negative && digits == "0"))
        return false;
    std::int64_t total = std::stoll(digits) * seconds * (negative ? -1 : 1);
    if (total > INT32_MAX || total < INT32_MIN)
        return false;
    value = static_cast<std::int32_t>(total);
    return true;
}

std::string interval_note(const std::string& text, std::int32_t value)
{
    std::int32_t read = 0;
    if (interval_word(text, read) && read == value)
        return "";
    std::string note = "interval \"" + shown(text) + "\" read as " + std::to_string(value);
    if (value == 0)
        note += ": polls follow one another without a pause";
    else if (value < 0)
        note += ": one poll, then the program ends";
    return note;
}
