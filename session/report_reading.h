// A report as the watcher writes it, read back into the page's history: as
// the terminal, tee or Windows PowerShell saved it, while the watcher may
// still be writing it.
#pragma once

#include <istream>

#include "session/page_history.h"

struct report_reading {
    // The last 14 days (or 20,000 polls) of the report; its interval is
    // that of the last "# interval =" line, else the polls' usual step.
    page_history history;
    long long poll_lines = 0;
    // Lines that are neither polls nor the program's own "#" and "Error"
    // lines: left out, and counted so that the user hears of them.
    long long unread_lines = 0;
    // A last line without its line end (the watcher is writing it): left
    // out.
    bool cut_last_line = false;
};

// Reads the report from in, in UTF-8 (a byte-order mark allowed) or in
// UTF-16 with its byte-order mark, lines ending in LF or CR LF. Its
// memory stays within the history's bounds whatever the report's length.
// False when in could not be read to its end.
bool read_report(std::istream& in, report_reading& reading);
