// The report: a line on standard output for each poll, "TIME\tWOOD\tSTONE\t
// IRON\tRICE\tPOPULATION\t", the progress lines of each sign-in as
// comments, and the cause lines on standard error.
#pragma once

#include <cstdint>
#include <ostream>

#include "session/diagnostics.h"
#include "session/watch_output.h"

// out and causes stay the caller's: the watch writes its own comments
// there between the outputs' lines. The interval is said after each sign-in
// that worked.
watch_output report_output(std::ostream& out, cause_log& causes, std::int32_t interval);
