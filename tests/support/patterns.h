// The patterns of the fixed searches (session/page_formats.h), as the reference
// search spells them: written once for the tests, the fuzz targets and the
// benchmarks, which check or time the fixed searches against them.
#pragma once

#include <string>
#include <vector>

const char* const member_id_pattern = "BF_SESSION=(\\d+)_";
const char* const frame_pattern = "<iframe src=\"(https?://[^\"]+)\" id=\"app_content_";
const char* const address_pattern = "https?://([^/]+)/[^#]+#st=([^&]+)";
const char* const items_pattern = "p:(\\d+),.*ts:(\\d+),.*cd:(\\w+),";
const char* const population_pattern = "<img[^>]+ico_human.gif[^>]+> (\\d+) <span";

// The amount of one resource, named by its id in the page ("wood").
inline std::string amount_pattern(const std::string& name)
{
    return "<span class=\"normal\" id=\"" + name + "\">([^<]+)</span>";
}

// The five searches one poll makes on the village page, in report order.
inline std::vector<std::string> village_patterns()
{
    return {amount_pattern("wood"), amount_pattern("stone"), amount_pattern("iron"),
            amount_pattern("rice"), population_pattern};
}
