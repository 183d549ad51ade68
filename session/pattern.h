// The one pattern search of the program: ECMAScript grammar, case-sensitive,
// first (leftmost) match. "." matches every byte but LF and CR; a negated
// class matches line breaks too. It never throws: an engine error counts as
// no match.
#pragma once

#include <string>
#include <vector>

struct pattern_match {
    bool found = false;
    // Group 0 is the whole match; a group that took no part is empty.
    std::vector<std::string> groups;
};

pattern_match search(const std::string& pattern, const std::string& subject);

// How long one search may go on trying places that begin like the pattern
// before it counts as no match; tests shorten it.
extern int search_time_limit_ms;

// Group n of the match, or an empty string when the search failed or the
// group does not exist.
std::string group(const pattern_match& match, std::size_t n);
