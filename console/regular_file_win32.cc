#include "console/regular_file.h"

#include <windows.h>

regular_file_read read_regular_file(const std::string& path, std::size_t limit,
                                    std::string& content)
{
    content.clear();
    // Opening a device or a pipe does not wait here; what was opened is
    // judged by its handle. A folder opens only with backup semantics.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return regular_file_read::missing;
        DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return regular_file_read::not_regular;
        return regular_file_read::failed;
    }
    BY_HANDLE_FILE_INFORMATION about;
    LARGE_INTEGER size;
    regular_file_read result = regular_file_read::read;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &about) ||
        (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        result = regular_file_read::not_regular;
    else if (!GetFileSizeEx(file, &size))
        result = regular_file_read::failed;
    else if (static_cast<unsigned long long>(size.QuadPart) > limit)
        result = regular_file_read::too_large;
    // A file that grows while it is read is cut at the limit and refused.
    while (result == regular_file_read::read) {
        char chunk[65536];
        DWORD got = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
            result = regular_file_read::failed;
            break;
        }
        if (got == 0)
            break;
        content.append(chunk, got);
        if (content.size() > limit)
            result = regular_file_read::too_large;
    }
    CloseHandle(file);
    if (result != regular_file_read::read)
        content.clear();
    return result;
}
