// split, replace_all and to_int32 on any bytes. The input's first line is
// the delimiter (the text searched for), the second the replacement, the
// rest the text.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/support/peer.h"
#include "text/text.h"

namespace {

// The runs of text between the non-overlapping occurrences of delimiter,
// found left to right, and what follows the last one.
struct cuts {
    std::vector<std::string> between;
    std::string rest;
};

cuts cut(const std::string& text, const std::string& delimiter)
{
    cuts c;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type at = text.find(delimiter, start);
        if (delimiter.empty() || at == std::string::npos) {
            c.rest = text.substr(start);
            return c;
        }
        c.between.push_back(text.substr(start, at - start));
        start = at + delimiter.size();
    }
}

std::string join(const std::vector<std::string>& pieces, const std::string& glue)
{
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        out += (i ? glue : "") + pieces[i];
    return out;
}

std::string next_line(const std::string& input, std::string::size_type& start)
{
    std::string::size_type end = input.find('\n', start);
    std::string line = input.substr(start, end == std::string::npos ? end : end - start);
    start = end == std::string::npos ? input.size() : end + 1;
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    std::string::size_type start = 0;
    std::string delimiter = next_line(input, start);
    std::string to = next_line(input, start);
    std::string text = input.substr(start);

    cuts c = cut(text, delimiter);
    std::vector<std::string> pieces = split(delimiter, text);

    // Every occurrence cuts; an empty run after the last one is no piece.
    std::vector<std::string> expected = c.between;
    if (!c.rest.empty())
        expected.push_back(c.rest);
    if (pieces != expected)
        fail("split pieces are not the runs between the delimiters");
    std::string joined = join(pieces, delimiter);
    bool trailing = c.rest.empty() && !c.between.empty();
    if (joined + (trailing ? delimiter : "") != text)
        fail("joining the pieces does not give back the text");

    std::string replaced = replace_all(text, delimiter, to);
    std::string expected_replaced = text;
    if (!delimiter.empty()) {
        expected_replaced.clear();
        for (const std::string& piece : c.between)
            expected_replaced += piece + to;
        expected_replaced += c.rest;
    }
    if (replaced != expected_replaced)
        fail("replace_all is not the left-to-right replacement");

    // The C library reads up to the first NUL, as to_int32 does.
    errno = 0;
    long long wide = std::strtoll(text.c_str(), nullptr, 10);
    std::int32_t clamped = wide > INT32_MAX   ? INT32_MAX
                           : wide < INT32_MIN ? INT32_MIN
                                              : static_cast<std::int32_t>(wide);
    if (to_int32(text) != clamped)
        fail("to_int32 differs from strtoll clamped to 32 bits");
    return 0;
}
