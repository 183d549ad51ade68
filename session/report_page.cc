/*
 * Makes the page of a report already on disk. It picks the page's path, refuses one equal to the
 * report, reads the report into a history, and then writes the page by replacing its file. It
 * stops at the first error. Notes about left-out lines come back alongside the page, and also when
 * the write fails.
 */
#include "session/report_page.h"

#include <fstream>

#include "console/replace_file.h"
#include "session/page.h"
#include "session/report_reading.h"

std::string page_path_for(const std::string& report_path)
{
    std::string::size_type folder = report_path.find_last_of("/\\");
    // Example: "logs/v.txt" has its folder at 4 and its dot at 6, giving "logs/v.html"; in
    // "logs/.v" the dot is at 5, only folder + 1, so there is no extension and the result is
    // "logs/.v.html".
    std::string::size_type dot = report_path.rfind('.');
    // A dot that begins the name ("~/.village") is no extension.
    bool extension = dot != std::string::npos && dot > 0 &&
                     (folder == std::string::npos || dot > folder + 1);
    return (extension ? report_path.substr(0, dot) : report_path) + ".html";
}

report_page write_report_page(const std::string& report_path, const std::string& page_path,
                              const std::string& world_host)
{
    report_page made;
    made.path = page_path.empty() ? page_path_for(report_path) : page_path;
    if (made.path == report_path) {
        made.error = "the page would replace the report " + report_path + ": name another with --page";
        return made;
    }
    std::ifstream in(report_path, std::ios::binary);
    report_reading reading;
    if (!in || !read_report(in, reading)) {
        made.error = "the report " + report_path + " cannot be read";
        return made;
    }
    // A report that can be read but holds no poll line is refused, not turned into an empty page.
    if (reading.poll_lines == 0) {
        made.error = "the report " + report_path + " holds no poll line (a time and five amounts)";
        return made;
    }
    if (reading.unread_lines > 0)
        made.notes.push_back("the report " + report_path + ": " +
                             std::to_string(reading.unread_lines) +
                             " lines that are no poll left out");
    if (reading.cut_last_line)
        made.notes.push_back("the report " + report_path +
                             ": its last line has no line end yet, left out");
    page_output page;
    page.settings.path = made.path;
    page.settings.watcher = page_watcher_name(made.path);
    page.settings.world_host = world_host;
    page.settings.interval = reading.history.interval;
    page.settings.reloads = false;
    page.settings.local_offset = machine_local_offset;
    page.history = std::move(reading.history);
    std::string cause;
    if (!replace_file(made.path, page_text(page), cause))
        made.error = cause;
    return made;
}
