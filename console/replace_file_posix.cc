#include "console/replace_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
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

// Random bytes from the kernel. Early at boot, before its pool is ready,
// getrandom would wait: /dev/urandom answers at once, and a name only has
// to be one that nobody guesses before the file is made.
bool random_bytes(unsigned char (&bytes)[8])
{
    ssize_t got = getrandom(bytes, sizeof bytes, GRND_NONBLOCK);
    if (got == static_cast<ssize_t>(sizeof bytes))
        return true;
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    got = read(fd, bytes, sizeof bytes);
    close(fd);
    return got == static_cast<ssize_t>(sizeof bytes);
}

// A new file beside path, made here: O_EXCL refuses any name already taken,
// by a file, a link (not followed) or a FIFO (not opened). -1, with errno
// set, when none could be made.
int create_beside(const std::string& path, std::string& temporary)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char bytes[8];
        if (!random_bytes(bytes))
            return -1;
        temporary = replacement_path(path, replacement_suffix(bytes));
        int fd = open(temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

bool replace_file(const std::string& path, const std::string& contents, std::string& cause)
{
    std::string temporary;
    int fd = create_beside(path, temporary);
    if (fd < 0)
        return failed("create a new file beside", path, cause);
    // The file is there for another user's collector to read, and holds
    // nothing secret: a service's tight umask must not hide it. It is the
    // file made just above, through its own descriptor.
    bool written = write_all(fd, contents) && fchmod(fd, 0644) == 0;
    int error = errno;
    // A file system that writes late (NFS, a full disk) may fail only here.
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        errno = error;
        failed("write the new", path, cause);
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        failed("rename the new file over", path, cause);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}
