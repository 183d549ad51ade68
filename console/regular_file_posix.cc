#include "console/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

regular_file_read read_regular_file(const std::string& path, std::size_t limit,
                                    std::string& content)
{
    content.clear();
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
    // come; the descriptor opened is the one judged.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? regular_file_read::missing : regular_file_read::failed;
    struct stat about;
    regular_file_read result = regular_file_read::read;
    if (fstat(fd, &about) != 0)
        result = regular_file_read::failed;
    else if (!S_ISREG(about.st_mode))
        result = regular_file_read::not_regular;
    else if (static_cast<unsigned long long>(about.st_size) > limit)
        result = regular_file_read::too_large;
    // A file that grows while it is read is cut at the limit and refused.
    while (result == regular_file_read::read) {
        char chunk[65536];
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got < 0)
                result = regular_file_read::failed;
            break;
        }
        content.append(chunk, static_cast<std::size_t>(got));
        if (content.size() > limit)
            result = regular_file_read::too_large;
    }
    close(fd);
    if (result != regular_file_read::read)
        content.clear();
    return result;
}
