// The page of the village as an output of the watch: told of every
// sign-in and poll, it replaces its file with the page drawn anew, the
// history read back from the file when the watch starts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "session/page_history.h"

struct page_settings {
    // The page's file; the history is read back from it.
    std::string path;
    // Shown as the page's heading: text of the player's (a file's name)
    // and of the world's host, escaped where it is shown.
    std::string watcher;
    std::string world_host;
    std::int32_t interval = 30;
    // Whether the page reloads itself at the interval (30 s at least): a
    // page of a finished report has nothing to reload.
    bool reloads = true;
    // Seconds east of UTC of the machine's clock at a time; tests give
    // their own zone.
    std::function<std::int64_t(std::int64_t)> local_offset;
};

struct page_output {
    page_settings settings;
    page_history history;
    // The failure to write the file told last: a disk that stays full is
    // told once, not at every poll.
    std::string told_failure;
};

// The watcher's name a page file gives: its name without folders and
// without ".html" or ".htm".
std::string page_watcher_name(const std::string& path);

// The machine's offset from UTC at a time, from its time zone.
std::int64_t machine_local_offset(std::int64_t time);

// Starts the page: reads back the history that the file at settings.path
// carries. Returns "" or the one line for standard error that says why the
// history is not taken up (the file is no regular file, is larger than a
// page, or its block is damaged); a missing file is a first start.
std::string page_start(page_output& page, const page_settings& settings);

// After a sign-in and after a poll: the history takes it, and the file is
// replaced. Return "" or the line for standard error that says the file
// could not be written (once for a failure that repeats).
std::string page_on_sign_in(page_output& page, std::int64_t time);
std::string page_on_poll(page_output& page, const page_poll& poll);

// The page's document as page_on_poll writes it.
std::string page_text(const page_output& page);
