// The search helper against a plain Boost search of the whole text: the
// helper's head start (the matcher begins where the pattern's leading
// characters first occur) must not change what is found. The input's first
// line is the pattern, the rest the text.
//
// Every "." of the pattern is spelled out first, so that the helper compiles
// exactly the pattern given here and both searches meet the same limit on
// the matcher's work; a search that exceeds it proves nothing either way.
#include <cstdint>
#include <string>

#include <boost/regex.hpp>

#include "fuzz/support/peer.h"
#include "session/pattern.h"

namespace {

std::string without_dots(const std::string& pattern)
{
    std::string out;
    for (char c : pattern)
        out += c == '.' ? std::string("[^\\n\\r]") : std::string(1, c);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    std::string::size_type line_end = input.find('\n');
    if (line_end == std::string::npos)
        return 0;
    std::string pattern = without_dots(input.substr(0, line_end));
    std::string subject = input.substr(line_end + 1);

    // A pattern that does not compile is no match for both.
    pattern_match plain;
    boost::regex expression;
    try {
        expression.assign(pattern, boost::regex::ECMAScript | boost::regex::no_mod_m);
    } catch (const boost::regex_error&) {
        expression = boost::regex();
    }
    if (!expression.empty()) {
        try {
            boost::smatch found;
            plain.found = boost::regex_search(subject, found, expression);
            for (std::size_t i = 0; plain.found && i < found.size(); ++i)
                plain.groups.push_back(found[i].matched ? found[i].str() : std::string());
        } catch (...) {
            return 0;
        }
    }

    pattern_match fast = search(pattern, subject);
    if (fast.found != plain.found || fast.groups != plain.groups)
        fail("the search differs from a search of the whole text");
    return 0;
}
