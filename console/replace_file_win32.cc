#include "console/replace_file.h"

#include <windows.h>

namespace {

// The system's own words for the last error, on one line.
std::string last_error_text()
{
    DWORD error = GetLastError();
    char text[256] = {};
    DWORD size = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, error, 0, text, sizeof text, nullptr);
    std::string words(text, size);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' ||
                              words.back() == ' ' || words.back() == '.'))
        words.pop_back();
    return words.empty() ? "error " + std::to_string(error) : words;
}

bool failed(const std::string& what, const std::string& path, std::string& cause)
{
    cause = "cannot " + what + " " + path + ": " + last_error_text();
    return false;
}

bool write_all(HANDLE file, const std::string& contents)
{
    std::size_t done = 0;
    while (done < contents.size()) {
        DWORD written = 0;
        DWORD chunk = contents.size() - done < (1u << 20)
                          ? static_cast<DWORD>(contents.size() - done)
                          : (1u << 20);
        if (!WriteFile(file, contents.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

bool replace_file(const std::string& path, const std::string& contents, std::string& cause)
{
    const std::string temporary = replacement_path(path);
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return failed("create", temporary, cause);
    bool written = write_all(file, contents);
    if (!written)
        failed("write", temporary, cause);
    CloseHandle(file);
    // rename() on Windows refuses a target that exists; this replaces it.
    if (written && !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        written = failed("rename " + temporary + " to", path, cause);
    }
    if (!written)
        DeleteFileA(temporary.c_str());
    return written;
}
