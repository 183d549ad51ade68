#include "console/line_output.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where the bytes will start on a regular file, or -1 where a write cannot
// be taken back (a pipe, a terminal).
off_t write_offset(int descriptor)
{
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    int flags = fcntl(descriptor, F_GETFL);
    // An append goes to the end wherever the offset stands.
    return lseek(descriptor, 0, flags != -1 && (flags & O_APPEND) ? SEEK_END : SEEK_CUR);
}

} // namespace

line_status write_whole(int descriptor, const std::string& bytes)
{
    off_t start = write_offset(descriptor);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        bool reader_gone = n < 0 && errno == EPIPE;
        if (done > 0 && start != -1 && ftruncate(descriptor, start) == 0)
            lseek(descriptor, start, SEEK_SET);
        return reader_gone ? line_reader_gone : line_not_written;
    }
    return line_written;
}
