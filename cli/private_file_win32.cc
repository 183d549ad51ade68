#include "cli/private_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <windows.h>

// On Windows the file's access list decides who reads it; the README shows
// the icacls command that closes it to its owner. It is not judged here.
bool read_private_file(const std::string& path, std::size_t limit, std::string& content,
                       std::string& reason)
{
    // Opening a device or a pipe does not wait; only a file on a disk is
    // read, since a console or a pipe could hold the read for ever.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Worded as the C library words them, as on the other platforms.
        DWORD error = GetLastError();
        DWORD attributes = GetFileAttributesA(path.c_str());
        int code = EACCES;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            code = EISDIR;
        else if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            code = ENOENT;
        reason = std::string("cannot be read: ") + std::strerror(code);
        return false;
    }
    content.clear();
    if (GetFileType(file) != FILE_TYPE_DISK)
        reason = "cannot be read: it is not a regular file";
    while (reason.empty() && content.size() < limit) {
        char chunk[4096];
        DWORD want =
            static_cast<DWORD>(std::min<std::size_t>(limit - content.size(), sizeof chunk));
        DWORD got = 0;
        if (!ReadFile(file, chunk, want, &got, nullptr))
            reason = "cannot be read";
        if (got == 0)
            break;
        content.append(chunk, got);
    }
    CloseHandle(file);
    return reason.empty();
}
