// The formats of the platform's and the game's pages: a fixed pattern
// search for each thing the run takes from them. Each finds the first
// (leftmost) match of one regular expression in the ECMAScript grammar, case-sensitive,
// not multi-line: "." matches every byte but LF and CR, a negated class
// matches line breaks too, "\d" and "\w" are ASCII. The groups are exactly
// those a backtracking engine gives, but every search runs in time linear in
// the subject, so that no page can hold a poll up.
#pragma once

#include <string>

#include "session/reading.h"
#include "text/match.h"

// "BF_SESSION=(\d+)_"
pattern_match find_member_id(const std::string& cookie);
// "<iframe src=\"(https?://[^\"]+)\" id=\"app_content_"
pattern_match find_frame(const std::string& page);
// "https?://([^/]+)/[^#]+#st=([^&]+)"
pattern_match find_address(const std::string& frame_url);
// "p:(\d+),.*ts:(\d+),.*cd:(\w+),"
pattern_match find_items(const std::string& answer);
// The four amounts and the population of the village page, in the order of
// a report line: wood, stone, iron, rice, population. Each is exactly the
// first match of its pattern, as a search of its own would find it,
//   "<span class=\"normal\" id=\"NAME\">([^<]+)</span>" for the amounts,
//   "<img[^>]+ico_human.gif[^>]+> (\d+) <span" for the population,
// and all five are found in one pass over the page.
struct village_matches {
    pattern_match fields[resource_count];
};
village_matches find_village_fields(const std::string& page);

// The p, ts and cd that find_items captured are each at most 256 bytes: a
// signature is a few dozen, and anything longer would go out again in a
// request line.
bool signed_values_fit(const pattern_match& items);
