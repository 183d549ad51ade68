#include "cli/interval.h"

#include <algorithm>

namespace {

// The word as the user can read it on a terminal: control bytes would move
// the cursor or end the line.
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

// Largest first, the order in which they are written.
const unit units[] = {{'d', 86400}, {'h', 3600}, {'m', 60}, {'s', 1}};

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool read_interval(const std::string& text, std::int32_t& seconds, std::string& reason)
{
    const std::string word = "interval \"" + shown(text) + "\"";
    reason = word + " is not a number of seconds or a count with s, m, h or d";
    // Only a plain number may be negative: "-1" polls once.
    const bool negative = text.size() > 1 && text[0] == '-';
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT32_MIN) : INT32_MAX;
    std::size_t at = negative ? 1 : 0;
    std::int64_t total = 0;
    std::size_t next_unit = 0;
    if (at == text.size())
        return false;
    while (at < text.size()) {
        // Past the limit the count stays just above it: no overflow, and
        // still too large.
        std::int64_t count = 0;
        std::size_t start = at;
        for (; at < text.size() && digit(text[at]); ++at)
            count = std::min(count * 10 + (text[at] - '0'), limit + 1);
        if (at == start)
            return false;
        if (at == text.size()) {
            // A count without a unit stands alone.
            if (start != (negative ? 1u : 0u))
                return false;
            total = count;
            break;
        }
        while (next_unit < 4 && units[next_unit].letter != text[at])
            ++next_unit;
        if (negative || next_unit == 4)
            return false;
        total = std::min(total + count * units[next_unit].seconds, limit + 1);
        ++next_unit;
        ++at;
    }
    // "-0" would be a negative that does not poll once.
    if (negative && total == 0)
        return false;
    if (total > limit) {
        reason = word + " is out of range: at most 2147483647 seconds (68 years)";
        return false;
    }
    seconds = static_cast<std::int32_t>(negative ? -total : total);
    reason.clear();
    return true;
}
