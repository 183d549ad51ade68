// The general pattern search on Boost.Regex, in the grammar of the fixed
// searches (session/page_formats.h): the reference they are checked against. Its cost
// is the engine's, with no bound of ours, so the program's stages use the
// fixed searches instead.
#pragma once

#include <string>

#include "text/match.h"

// The first (leftmost) match; an engine error counts as no match.
pattern_match search(const std::string& pattern, const std::string& subject);
