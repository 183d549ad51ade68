#include "http/ca_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool read_ca_file(const std::string& path, std::string& pem, std::string& reason)
{
    reason.clear();
    pem.clear();
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
    // come; the descriptor opened is the one judged, so nothing can take
    // the file's place in between.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat about;
    bool ok = fstat(fd, &about) == 0;
    if (ok && !S_ISREG(about.st_mode)) {
        reason = S_ISDIR(about.st_mode) ? ca_file_folder : ca_file_not_regular;
        ok = false;
    } else if (ok && static_cast<unsigned long long>(about.st_size) > ca_file_limit) {
        reason = ca_file_too_large;
        ok = false;
    }
    // The size read is bounded too: a file that grows while it is read is
    // cut at the limit and refused.
    while (ok) {
        char chunk[65536];
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        pem.append(chunk, static_cast<std::size_t>(got));
        if (pem.size() > ca_file_limit) {
            reason = ca_file_too_large;
            ok = false;
        }
    }
    close(fd);
    if (!ok)
        pem.clear();
    return ok;
}
