// The fixed searches against the general search on Boost.Regex with their
// patterns: the same match, group by group, at the same places. The input's
// first byte picks the search, the rest is the text.
//
// Boost gives up past a limit on its work; such an input proves nothing
// either way and is passed over.
#include <cstdint>
#include <string>
#include <vector>

#include <boost/regex.hpp>

#include "fuzz/support/peer.h"
#include "session/page_formats.h"
#include "tests/support/patterns.h"
#include "tests/support/regex_search.h"

namespace {

// Each search gives one match for each of its patterns.
typedef std::vector<pattern_match> matches;

matches member_id(const std::string& text) { return {find_member_id(text)}; }
matches frame(const std::string& text) { return {find_frame(text)}; }
matches address(const std::string& text) { return {find_address(text)}; }
matches items(const std::string& text) { return {find_items(text)}; }
matches village(const std::string& text)
{
    village_matches found = find_village_fields(text);
    return matches(found.fields, found.fields + 5);
}
matches population(const std::string& text) { return {find_village_fields(text).fields[4]}; }


const struct {
    std::vector<std::string> patterns;
    matches (*find)(const std::string&);
} searches[] = {
    {{member_id_pattern}, member_id},
    {{frame_pattern}, frame},
    {{address_pattern}, address},
    {{items_pattern}, items},
    {village_patterns(), village},
    {{population_pattern}, population},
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

    matches found = s.find(text);
    for (std::size_t i = 0; i < s.patterns.size(); ++i) {
        pattern_match expected;
        if (!boost_search(s.patterns[i], text, expected))
            continue;
        if (found[i].found != expected.found || found[i].spans != expected.spans)
            fail("a fixed search differs from the regular expression");
        // The program's own reference search says the same.
        pattern_match reference = search(s.patterns[i], text);
        if (reference.found != expected.found || reference.spans != expected.spans)
            fail("the reference search differs from a plain Boost search");
    }
    return 0;
}
