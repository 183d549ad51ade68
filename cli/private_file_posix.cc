#include "cli/private_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// With an access list the group bits are its mask: the list names each
// reader on purpose, as systemd does for the credentials it hands a
// service. Without one they are the group's, who may be anybody.
bool has_access_list(int fd)
{
    return fgetxattr(fd, "system.posix_acl_access", nullptr, 0) > 0;
}

} // namespace

bool read_private_file(const std::string& path, std::size_t limit, std::string& content,
                       std::string& reason)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
    // come.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat about;
    if (fd < 0 || fstat(fd, &about) != 0) {
        reason = std::string("cannot be read: ") + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    // The file opened is the file judged: no other can take its place in
    // between. Only a regular file: a FIFO, a device or a folder could
    // hold the read, or never end it.
    if (S_ISDIR(about.st_mode))
        reason = std::string("cannot be read: ") + std::strerror(EISDIR);
    else if (!S_ISREG(about.st_mode))
        reason = "cannot be read: it is not a regular file";
    else if ((about.st_mode & S_IROTH) || ((about.st_mode & S_IRGRP) && !has_access_list(fd)))
        reason = "other users than its owner can read it (chmod 600 " + path + ")";
    content.clear();
    while (reason.empty() && content.size() < limit) {
        char chunk[4096];
        std::size_t want = limit - content.size() < sizeof chunk ? limit - content.size()
                                                                 : sizeof chunk;
        ssize_t got = read(fd, chunk, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            reason = std::string("cannot be read: ") + std::strerror(errno);
        if (got <= 0)
            break;
        content.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return reason.empty();
}

std::string owner_only_help()
{
    return "                    readable by its owner only (chmod 600)\n";
}
