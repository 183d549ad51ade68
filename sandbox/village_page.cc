/*
 * Builds the village page the sandbox serves. amounts_after derives resources and population from
 * elapsed seconds, and status_markup turns them into the spans and the population line.
 * village_response wraps everything through html_response and, when page_bytes asks for more, pads
 * the page with a building table sized to fill it.
 */
#include "sandbox/village_page.h"

#include <string>

village_amounts amounts_after(long long seconds)
{
    // Negative time counts as zero. At 100 seconds: wood 1500, stone 1180, iron 1700, rice 2600,
    // and population 340 + 10 = 350, which is then held at population_cap.
    if (seconds < 0)
        seconds = 0;
    village_amounts a;
    a.wood = 1200 + 3 * seconds;
    a.stone = 980 + 2 * seconds;
    a.iron = 1500 + 2 * seconds;
    a.rice = 2200 + 4 * seconds;
    a.population = 340 + seconds / 10;
    if (a.population > population_cap)
        a.population = population_cap;
    return a;
}

namespace {

const char* const page_title = "village";

std::string head_markup()
{
    return "<div id=\"header\">\n"
           "<ul class=\"menu\"><li><a href=\"/village.php\">village</a></li>"
           "<li><a href=\"/map.php\">map</a></li>"
           "<li><a href=\"/report.php\">reports</a></li></ul>\n"
           "</div>\n";
}

// The id appears as the image name, the alt text and the span id.
std::string resource_item(const char* id, long long amount)
{
    return std::string("<li><img src=\"/img/ico_") + id + ".gif\" alt=\"" + id +
        "\"><span class=\"normal\" id=\"" + id + "\">" + std::to_string(amount) + "</span></li>\n";
}

std::string status_markup(const village_amounts& a)
{
    return "<div id=\"status\">\n<ul class=\"resources\">\n" + resource_item("wood", a.wood) +
        resource_item("stone", a.stone) + resource_item("iron", a.iron) +
        resource_item("rice", a.rice) +
        "</ul>\n<div class=\"people\"><img src=\"/img/ico_human.gif\" alt=\"population\" "
        "title=\"population\"> " +
        std::to_string(a.population) + " <span class=\"sub\">(max " +
        std::to_string(population_cap) + ")</span></div>\n</div>\n" +
        "<div id=\"footer\">village game</div>";
}

// Rows of the village's building list, varied so the page does not look
// like one repeated line; they hold neither resource spans nor the
// population icon.
std::string filler(std::size_t bytes)
{
    static const char* const buildings[] = {"farm",      "lumber mill", "quarry",
                                            "iron mine", "barracks",    "warehouse"};
    std::string out;
    // Rows are added only while the total stays within bytes, so out never exceeds it. Row i
    // cycles through the six buildings and levels 1 to 15.
    for (std::size_t i = 0;; ++i) {
        std::string row = "<tr class=\"building\"><td>" + std::string(buildings[i % 6]) +
            "</td><td class=\"level\">" + std::to_string(i % 15 + 1) +
            "</td><td><span class=\"sub\">plot " + std::to_string(i) + "</span></td></tr>\n";
        if (out.size() + row.size() > bytes)
            break;
        out += row;
    }
    std::size_t rest = bytes - out.size();
    // The last few bytes are made up by a comment, or blanks when even the
    // shortest comment does not fit.
    if (rest >= 7)
        out += "<!--" + std::string(rest - 7, ' ') + "-->";
    else
        out += std::string(rest, '\n');
    return out;
}

} // namespace

http_response village_response(const village_amounts& amounts, std::size_t page_bytes)
{
    std::string head = head_markup();
    std::string status = status_markup(amounts);
    const char* note = "village shown";
    http_response plain = html_response(200, "OK", page_title, head + status, note);
    // A page_bytes at or below the unpadded body size returns the unpadded page.
    if (page_bytes <= plain.body.size())
        return plain;
    // The table around the filler counts towards the page too.
    std::string open = "<table class=\"buildings\">\n";
    std::string close = "</table>\n";
    // The filler gets what remains after the plain body and both table tags. When too little room
    // is left, it is empty and only the table tags are added.
    std::size_t frame = plain.body.size() + open.size() + close.size();
    std::string rows = page_bytes > frame ? filler(page_bytes - frame) : std::string();
    // The table goes between the header menu and the status block.
    return html_response(200, "OK", page_title, head + open + rows + close + status, note);
}
