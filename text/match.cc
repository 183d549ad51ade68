/*
 * Cuts one match group's text out of its subject.
 */
#include "text/match.h"

std::string group(const pattern_match& match, const std::string& subject, std::size_t n)
{
    if (!match.found || n >= match.spans.size())
        return std::string();
    // The span's second is one past the group's end.
    return subject.substr(match.spans[n].first, match.spans[n].second - match.spans[n].first);
}
