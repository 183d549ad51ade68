#include "console/replace_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool failed(const std::string& what, const std::string& path, std::string& cause)
{
    cause = "cannot " + what + " " + path + ": " + std::strerror(errno);
    return false;
}

bool write_all(int fd, const std::string& contents)
{
    std::size_t done = 0;
    while (done < contents.size()) {
        ssize_t written = write(fd, contents.data() + done, contents.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

bool replace_file(const std::string& path, const std::string& contents, std::string& cause)
{
    const std::string temporary = replacement_path(path);
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return failed("create", temporary, cause);
    // The file is there for another user's collector to read, and holds
    // nothing secret: a service's tight umask must not hide it.
    bool written = write_all(fd, contents) && fchmod(fd, 0644) == 0;
    int error = errno;
    // A file system that writes late (NFS, a full disk) may fail only here.
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        errno = error;
        failed("write", temporary, cause);
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        failed("rename " + temporary + " to", path, cause);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}
