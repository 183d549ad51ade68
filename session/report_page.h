// The page of the village made from a report that is already there: the
// same page the watch keeps, for a player who has only the report.
#pragma once

#include <string>
#include <vector>

struct report_page {
    // The page's file: the one asked for, or the report's name with
    // ".html" in place of its extension.
    std::string path;
    // One line for standard error, when the page could not be made.
    std::string error;
    // Lines for standard error about what was left out of the report.
    std::vector<std::string> notes;
};

// The page's file for a report when none is asked for.
std::string page_path_for(const std::string& report_path);

// Reads the report and writes the page of its last 14 days (at most 20,000
// polls), with the world's host shown on it and the page's name as the
// watcher's.
report_page write_report_page(const std::string& report_path, const std::string& page_path,
                              const std::string& world_host);
