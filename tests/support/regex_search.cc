#include "tests/support/regex_search.h"

#include <boost/regex.hpp>

namespace {

// Boost lets "." stop at more line separators than LF and CR (a form feed
// among them), so every "." outside a class is spelled out instead.
std::string with_plain_dots(const std::string& pattern)
{
    std::string out;
    bool in_class = false;
    for (std::string::size_type i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            out += c;
            out += pattern[++i];
            continue;
        }
        if (in_class) {
            if (c == ']')
                in_class = false;
        } else if (c == '[') {
            in_class = true;
            // A "]" right after "[" or "[^" is a member, not the end.
            out += c;
            if (i + 1 < pattern.size() && pattern[i + 1] == '^')
                out += pattern[++i];
            if (i + 1 < pattern.size() && pattern[i + 1] == ']')
                out += pattern[++i];
            continue;
        } else if (c == '.') {
            out += "[^\\n\\r]";
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace

pattern_match search(const std::string& pattern, const std::string& subject)
{
    pattern_match result;
    try {
        // no_mod_m: "^" and "$" hold only at the ends of the subject.
        boost::regex expression(with_plain_dots(pattern),
                                boost::regex::ECMAScript | boost::regex::no_mod_m);
        boost::smatch found;
        if (!boost::regex_search(subject, found, expression))
            return result;
        result.found = true;
        for (std::size_t i = 0; i < found.size(); ++i) {
            std::size_t begin = found[i].matched ? found.position(i) : 0;
            result.spans.push_back({begin, begin + (found[i].matched ? found.length(i) : 0)});
        }
    } catch (...) {
        result = pattern_match();
    }
    return result;
}
