#include "http/ca_file.h"

#include <windows.h>

bool read_ca_file(const std::string& path, std::string& pem, std::string& reason)
{
    reason.clear();
    pem.clear();
    // Opening a device or a pipe does not wait here; what was opened is
    // judged by its handle.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            reason = ca_file_folder;
        return false;
    }
    BY_HANDLE_FILE_INFORMATION about;
    LARGE_INTEGER size;
    bool ok = true;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &about)) {
        reason = ca_file_not_regular;
        ok = false;
    } else if (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        reason = ca_file_folder;
        ok = false;
    } else if (!GetFileSizeEx(file, &size)) {
        ok = false;
    } else if (static_cast<unsigned long long>(size.QuadPart) > ca_file_limit) {
        reason = ca_file_too_large;
        ok = false;
    }
    // The size read is bounded too: a file that grows while it is read is
    // cut at the limit and refused.
    while (ok) {
        char chunk[65536];
        DWORD got = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        pem.append(chunk, got);
        if (pem.size() > ca_file_limit) {
            reason = ca_file_too_large;
            ok = false;
        }
    }
    CloseHandle(file);
    if (!ok)
        pem.clear();
    return ok;
}
