/*
 * Writes content over any old file, and closes the stream before setting the mode to 0600 or 0644.
 */
#include "tests/support/owner_file.h"

#include <fstream>
#include <sys/stat.h>

void write_owner_file(const std::string& path, const std::string& content, readable_by readers)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    chmod(path.c_str(), readers == readable_by::owner ? 0600 : 0644);
}
