// The page of the village as one HTML document: the amounts, the charts,
// a table of the last polls, and the history as data that the program reads
// back. It holds no script and links to nothing, so that it opens offline,
// from a file, under the strictest content policy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "session/page_history.h"

// The most a page may take, and so the most that is read back of one.
const std::size_t page_limit = 2000000;

struct page_view {
    // Text from the player and from servers: escaped wherever it is shown.
    std::string watcher;
    std::string world_host;
    // Seconds between the browser's reloads; 0: the page does not reload.
    std::int32_t refresh = 0;
    // Seconds east of UTC of the machine's clock at the last poll.
    std::int64_t local_offset = 0;
};

// text as HTML text or attribute value: the five characters that mean
// something in HTML as references, control characters and bytes that are
// no UTF-8 as U+FFFD.
std::string html_escaped(const std::string& text);

std::string page_document(const page_history& history, const page_view& view);

// The data block of a page, as written by page_document. False, with reason
// set, when the page holds none.
bool page_block(const std::string& page, std::string& block, std::string& reason);
