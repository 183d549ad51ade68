// A file that other programs read while it changes (a metrics file that a
// collector picks up at any moment): it is written beside itself and then
// renamed over the old one, so that a reader sees the old file or the new
// one whole, never a part.
//
// The folder may be writable by others (a collector's folder, a sticky
// /tmp): the new file gets a name nobody can guess and is created by this
// program alone, so that nothing planted there beforehand (a link to
// another file, a FIFO, a folder) is opened, truncated, waited on or given
// another mode. The rename replaces the entry at the target, never what a
// link there points to.
#pragma once

#include <string>

// The name the new contents go to first: beside path, so that the rename
// stays on one file system, ending in ".tmp" so that a collector reading
// "*.prom" leaves it alone, and holding suffix, the random part.
std::string replacement_path(const std::string& path, const std::string& suffix);

// Sixteen hexadecimal digits from bytes, the random part of a new name.
std::string replacement_suffix(const unsigned char (&bytes)[8]);

// Replaces the file at path with contents, readable by everyone (0644 on
// POSIX, whatever the umask). False, with cause set to one line naming the
// file and the system's reason, when that could not be done; the old file
// is then as it was, and no file is left beside it.
bool replace_file(const std::string& path, const std::string& contents, std::string& cause);
