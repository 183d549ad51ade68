// Where a pattern search found its match, and the text of its groups.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct pattern_match {
    bool found = false;
    // Where group n begins and ends in the subject, group 0 being the whole
    // match; a group that took no part is empty at 0.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
};

// Group n of the match in the subject it was found in, or an empty string
// when the search failed or the group does not exist.
std::string group(const pattern_match& match, const std::string& subject, std::size_t n);
