// Village pages of a chosen size for the benchmarks. The resource spans and
// the population come last, so a search crosses the whole body to find them.
#pragma once

#include <cstddef>
#include <string>

// A page of about bytes bytes, filled with many short rows of a building
// table, showing wood 1200, stone 980, iron 1500, rice 2200 and population
// 340.
std::string village_page(std::size_t bytes);

// The same amounts on a page whose rows carry underscores in most lines, as
// real pages do in their ids and image file names (id="wall_12",
// /img/bld/lv_3.png).
std::string village_page_underscores(std::size_t bytes);

// The same amounts on a page whose bulk is one tag: an inline picture with
// a long data URL, which a pattern like "<img[^>]+" runs across in one go.
std::string village_page_inline_image(std::size_t bytes);

// The amounts as a poll reports them, each followed by a TAB.
extern const char* const village_fields;

// A page behind an HTTP/1.1 response head.
std::string http_response_of(const std::string& page);
