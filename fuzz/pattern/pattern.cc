// The fixed searches against the general search on Boost.Regex with their
// patterns: the same match, group by group, at the same places. The input's
// first byte picks the search, the rest is the text.
//
// Boost gives up past a limit on its work; such an input proves nothing
// either way and is passed over.
#include <cstdint>
#include <string>

#include <boost/regex.hpp>

#include "fuzz/support/peer.h"
#include "text/pattern.h"
#include "tests/support/regex_search.h"

namespace {

pattern_match find_wood(const std::string& page) { return find_amount(page, "wood"); }

const struct {
    const char* pattern;
    pattern_match (*find)(const std::string&);
} searches[] = {
    {"BF_SESSION=(\\d+)_", find_member_id},
    {"<iframe src=\"(https?://[^\"]+)\" id=\"app_content_", find_frame},
    {"https?://([^/]+)/[^#]+#st=([^&]+)", find_address},
    {"p:(\\d+),.*ts:(\\d+),.*cd:(\\w+),", find_items},
    {"<span class=\"normal\" id=\"wood\">([^<]+)</span>", find_wood},
    {"<img[^>]+ico_human.gif[^>]+> (\\d+) <span", find_population},
};

// The reference, where Boost's own limit does not end it.
bool boost_search(const std::string& pattern, const std::string& text, pattern_match& match)
{
    std::string plain;
    for (char c : pattern)
        plain += c == '.' ? std::string("[^\\n\\r]") : std::string(1, c);
    try {
        boost::regex expression(plain, boost::regex::ECMAScript | boost::regex::no_mod_m);
        boost::smatch found;
        match.found = boost::regex_search(text, found, expression);
        for (std::size_t i = 0; match.found && i < found.size(); ++i) {
            std::size_t begin = found[i].matched ? found.position(i) : 0;
            match.spans.push_back({begin, begin + (found[i].matched ? found.length(i) : 0)});
        }
    } catch (...) {
        return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto& s = searches[data[0] % (sizeof searches / sizeof searches[0])];
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    pattern_match expected;
    if (!boost_search(s.pattern, text, expected))
        return 0;
    pattern_match found = s.find(text);
    if (found.found != expected.found || found.spans != expected.spans)
        fail("a fixed search differs from the regular expression");
    // The program's own reference search says the same.
    pattern_match reference = search(s.pattern, text);
    if (reference.found != expected.found || reference.spans != expected.spans)
        fail("the reference search differs from a plain Boost search");
    return 0;
}
