// A file that other programs read while it changes (a metrics file that a
// collector picks up at any moment): it is written beside itself and then
// renamed over the old one, so that a reader sees the old file or the new
// one whole, never a part.
#pragma once

#include <string>

// The file the contents go to first: beside path, so that the rename stays
// on one file system, and under a name that a collector reading "*.prom"
// leaves alone.
std::string replacement_path(const std::string& path);

// Replaces the file at path with contents. False, with cause set to one line
// naming the file and the system's reason, when that could not be done; the
// old file is then as it was, and no file is left beside it.
bool replace_file(const std::string& path, const std::string& contents, std::string& cause);
