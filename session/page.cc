/*
 * Keeps the village page file in step with the watch. page_start takes the settings and reads back
 * the history an earlier page file carries; page_on_sign_in and page_on_poll then add each event
 * to that history and replace the whole file with page_text. write_page gives back a failure line
 * only when a cause differs from the one told before, and forgets it after a success. page_text
 * draws the document with a view that holds the heading, the reload interval and the UTC offset at
 * the latest event.
 */
#include "session/page.h"

#include <ctime>

#include "console/regular_file.h"
#include "console/replace_file.h"
#include "session/page_html.h"
#include "session/sign_in_budget.h"

namespace {

std::string write_page(page_output& page)
{
    std::string cause;
    if (replace_file(page.settings.path, page_text(page), cause)) {
        page.told_failure.clear();
        return "";
    }
    // The same failure again returns "", so the caller writes nothing.
    if (cause == page.told_failure)
        return "";
    page.told_failure = cause;
    return cause;
}

} // namespace

std::string page_watcher_name(const std::string& path)
{
    // With no separator, npos + 1 wraps to 0 and the whole path is kept; /tmp/farm.htm gives farm.
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    for (const char* ending : {".html", ".htm"}) {
        std::string e = ending;
        if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0)
            return name.substr(0, name.size() - e.size());
    }
    return name;
}

std::int64_t machine_local_offset(std::int64_t time)
{
    std::time_t t = static_cast<std::time_t>(time);
    // A null result, a time localtime cannot convert, gives an offset of 0.
    const std::tm* local = std::localtime(&t);
    if (!local)
        return 0;
    std::int64_t local_seconds =
        days_from_civil(local->tm_year + 1900LL, local->tm_mon + 1, local->tm_mday) * 86400 +
        local->tm_hour * 3600 + local->tm_min * 60 + local->tm_sec;
    return local_seconds - time;
}

std::string page_start(page_output& page, const page_settings& settings)
{
    page.settings = settings;
    // Only when the settings bring no function of their own is the machine's zone used.
    if (!page.settings.local_offset)
        page.settings.local_offset = machine_local_offset;
    // The history is reset first, so any early return leaves a fresh history with the settings'
    // interval.
    page.history = page_history();
    page.history.interval = settings.interval;
    std::string content, block, reason;
    const std::string not_taken = "the page " + settings.path + " keeps no history to take up: ";
    switch (read_regular_file(settings.path, page_limit, content)) {
    case regular_file_read::read:
        break;
    case regular_file_read::missing:
        // A missing file is a first start: an empty history and no line.
        return "";
    case regular_file_read::not_regular:
        return not_taken + "it is not a regular file";
    case regular_file_read::too_large:
        return not_taken + "it is larger than a page (" + std::to_string(page_limit) + " bytes)";
    case regular_file_read::failed:
        return not_taken + "it cannot be read";
    }
    if (!page_block(content, block, reason) ||
        !read_history_block(block, page.history, reason))
        return not_taken + reason;
    // Set again after the read, so these settings' interval wins over any the stored block
    // brought.
    page.history.interval = settings.interval;
    return "";
}

std::string page_on_sign_in(page_output& page, std::int64_t time)
{
    history_add_sign_in(page.history, time);
    return write_page(page);
}

std::string page_on_poll(page_output& page, const page_poll& poll)
{
    history_add_poll(page.history, poll);
    return write_page(page);
}

std::string page_text(const page_output& page)
{
    page_view view;
    view.watcher = page.settings.watcher;
    view.world_host = page.settings.world_host;
    // Reloads are never faster than 30 s: an interval of 10 refreshes every 30 s, one of 60 every
    // 60 s.
    if (page.settings.reloads)
        view.refresh = page.settings.interval > 30 ? page.settings.interval : 30;
    // The offset is taken at the last poll, else at the last sign-in, else at time 0.
    std::int64_t at = !page.history.polls.empty()    ? page.history.polls.back().time
                      : !page.history.sign_ins.empty() ? page.history.sign_ins.back()
                                                       : 0;
    view.local_offset = page.settings.local_offset ? page.settings.local_offset(at) : 0;
    return page_document(page.history, view);
}
