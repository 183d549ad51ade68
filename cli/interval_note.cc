#include "cli/interval_note.h"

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

} // namespace

std::string interval_note(const std::string& text, std::int32_t value)
{
    if (text == std::to_string(value))
        return "";
    std::string note = "interval \"" + shown(text) + "\" read as " + std::to_string(value);
    if (value == 0)
        note += ": polls follow one another without a pause";
    else if (value < 0)
        note += ": one poll, then the program ends";
    return note;
}
