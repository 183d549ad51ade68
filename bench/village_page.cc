/*
 * Builds synthetic village pages of a requested size for the benchmarks. Each page puts filler
 * first and the same status block last, so the five amounts in village_fields always sit near the
 * end and a search must cross all the filler. There are three kinds of filler: short building
 * rows, rows full of underscored ids and image names, or one base64 picture. http_response_of
 * wraps any page in a complete HTTP response.
 */
#include "bench/village_page.h"

namespace {

// Holds the values village_fields expects: 1200, 980, 1500 and 2200 inside the four id spans, and
// 340 after the human icon's "> ".
const char* const status_block =
    "<div id=\"status\">\n<ul class=\"resources\">\n"
    "<li><img src=\"/img/ico_wood.gif\" alt=\"wood\">"
    "<span class=\"normal\" id=\"wood\">1200</span></li>\n"
    "<li><img src=\"/img/ico_stone.gif\" alt=\"stone\">"
    "<span class=\"normal\" id=\"stone\">980</span></li>\n"
    "<li><img src=\"/img/ico_iron.gif\" alt=\"iron\">"
    "<span class=\"normal\" id=\"iron\">1500</span></li>\n"
    "<li><img src=\"/img/ico_rice.gif\" alt=\"rice\">"
    "<span class=\"normal\" id=\"rice\">2200</span></li>\n"
    "</ul>\n<div class=\"people\"><img src=\"/img/ico_human.gif\" alt=\"population\" "
    "title=\"population\"> 340 <span class=\"sub\">(max 900)</span></div>\n</div>\n";

const char* const page_start = "<html><head><title>village</title></head><body>\n";
const char* const page_end = "</body></html>\n";

const char* const buildings[] = {"farm", "lumber mill", "quarry", "iron mine", "barracks",
                                 "warehouse"};

} // namespace

// The five values in status_block order, each followed by a tab, which is the form poll_fields and
// the search loops build for comparison.
const char* const village_fields = "1200\t980\t1500\t2200\t340\t";

std::string village_page(std::size_t bytes)
{
    std::string tail = std::string("</table>\n") + status_block + page_end;
    std::string page = std::string(page_start) + "<table class=\"buildings\">\n";
    // Rows are added while the page plus tail is still short of bytes, so the result is at least
    // bytes long and overshoots by less than one row.
    for (std::size_t i = 0; page.size() + tail.size() < bytes; ++i)
        page += "<tr class=\"building\"><td>" + std::string(buildings[i % 6]) +
                "</td><td class=\"level\">" + std::to_string(i % 15 + 1) +
                "</td><td><span class=\"sub\">plot " + std::to_string(i) + "</span></td></tr>\n";
    return page + tail;
}

std::string village_page_underscores(std::size_t bytes)
{
    std::string tail = std::string("</table>\n") + status_block + page_end;
    std::string page = std::string(page_start) + "<table class=\"buildings\">\n";
    for (std::size_t i = 0; page.size() + tail.size() < bytes; ++i) {
        // The first four letters, for example "lumb" from "lumber mill"; row 0 gives id "farm_0",
        // image "farm_lv_1.png" and class "lv_1".
        std::string kind = std::string(buildings[i % 6]).substr(0, 4);
        std::string level = std::to_string(i % 15 + 1);
        page += "<tr id=\"" + kind + "_" + std::to_string(i) + "\"><td><img src=\"/img/bld/" + kind +
                "_lv_" + level + ".png\" alt=\"\"></td><td class=\"lv_" + level + "\">" + level +
                "</td></tr>\n";
    }
    return page + tail;
}

std::string village_page_inline_image(std::size_t bytes)
{
    std::string start = std::string(page_start) + "<img alt=\"map\" src=\"data:image/png;base64,";
    std::string tail = std::string("\">\n") + status_block + page_end;
    std::size_t frame = start.size() + tail.size();
    // When the frame alone reaches bytes, no data is added and the page is just the frame;
    // otherwise the page comes out exactly bytes long.
    std::size_t data = bytes > frame ? bytes - frame : 0;
    std::string page = start;
    static const char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Index (i*7 + i/64) % 64: i=0 gives 'A', i=1 gives 'H', i=64 gives 449 % 64 = 1, which is
    // 'B'. Only base64 digits appear, so the src attribute ends only at the tail's quote.
    for (std::size_t i = 0; i < data; ++i)
        page += digits[(i * 7 + i / 64) % 64];
    return page + tail;
}

std::string http_response_of(const std::string& page)
{
    // The Content-Length is the page's size, and Connection: close ends the stream after the body.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Length: " +
           std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}
