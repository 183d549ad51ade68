#include "session/pattern.h"

#include <algorithm>
#include <chrono>
#include <functional>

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

// The plain characters every match begins with: the pattern's leading run
// up to the first special character, less a last one that a quantifier
// makes optional or repeated. Empty when the pattern has an alternative,
// as then no beginning is certain.
std::string leading_literal(const std::string& pattern)
{
    if (pattern.find('|') != std::string::npos)
        return std::string();
    const std::string special = "\\^$.*+?()[]{}";
    std::string::size_type n = 0;
    while (n < pattern.size() && special.find(pattern[n]) == std::string::npos)
        ++n;
    if (n > 0 && n < pattern.size() && std::string("*+?{").find(pattern[n]) != std::string::npos)
        --n;
    return pattern.substr(0, n);
}

} // namespace

int search_time_limit_ms = 2000;

pattern_match search(const std::string& pattern, const std::string& subject)
{
    pattern_match result;
    try {
        // no_mod_m: "^" and "$" hold only at the ends of the subject.
        boost::regex expression(with_plain_dots(pattern),
                                boost::regex::ECMAScript | boost::regex::no_mod_m);
        boost::smatch found;
        std::string literal = leading_literal(pattern);
        if (literal.empty()) {
            if (!boost::regex_search(subject, found, expression))
                return result;
        } else {
            // A page is mostly markup that cannot match: the matcher is tried
            // only where the pattern's leading characters stand, found by a
            // fast plain search, seeing the text before as context. Trying
            // the places one by one also lets a hostile page, with such
            // places everywhere and the rest never matching, be given up
            // after a while instead of costing minutes of a poll.
            auto deadline = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(search_time_limit_ms);
            std::boyer_moore_horspool_searcher<std::string::const_iterator> find_literal(
                literal.begin(), literal.end());
            std::string::const_iterator from = subject.begin();
            for (;;) {
                std::string::const_iterator start =
                    std::search(from, subject.end(), find_literal);
                if (start == subject.end())
                    return result;
                boost::match_flag_type flags = boost::match_continuous;
                if (start != subject.begin())
                    flags |= boost::match_prev_avail;
                if (boost::regex_search(start, subject.end(), found, expression, flags,
                                        subject.begin()))
                    break;
                if (std::chrono::steady_clock::now() > deadline)
                    return result;
                from = start + 1;
            }
        }
        result.found = true;
        for (std::size_t i = 0; i < found.size(); ++i)
            result.groups.push_back(found[i].matched ? found[i].str() : std::string());
    } catch (...) {
        result = pattern_match();
    }
    return result;
}

std::string group(const pattern_match& match, std::size_t n)
{
    if (!match.found || n >= match.groups.size())
        return std::string();
    return match.groups[n];
}
