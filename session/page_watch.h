// The page of the village as one of the watch's outputs: a sign-in that
// worked is marked, every poll drawn, and a file that cannot be written
// told on standard error.
#pragma once

#include <string>

#include "session/diagnostics.h"
#include "session/page.h"
#include "session/watch_output.h"

// Reads back the history FILE carries (a damaged one is told and left)
// and gives the output that keeps FILE up to date.
watch_output page_watch_output(const page_settings& settings, cause_log& causes);
