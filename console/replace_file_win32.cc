#include "console/replace_file.h"

#include <windows.h>
#include <bcrypt.h>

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

// The path as the wide calls take it: the command line's bytes are in the
// ANSI code page, as the narrow calls would read them.
std::wstring wide(const std::string& path)
{
    int size = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()),
                                   nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), &text[0], size);
    return text;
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

// A new file beside path, made here: CREATE_NEW refuses a name already
// taken, and a reparse point there (a link, a junction) is the name itself,
// never followed.
HANDLE create_beside(const std::string& path, std::string& temporary)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char bytes[8];
        if (BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
            SetLastError(ERROR_GEN_FAILURE);
            return INVALID_HANDLE_VALUE;
        }
        temporary = replacement_path(path, replacement_suffix(bytes));
        HANDLE file = CreateFileW(wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE || (GetLastError() != ERROR_FILE_EXISTS &&
                                             GetLastError() != ERROR_ALREADY_EXISTS))
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

} // namespace

bool replace_file(const std::string& path, const std::string& contents, std::string& cause)
{
    std::string temporary;
    HANDLE file = create_beside(path, temporary);
    if (file == INVALID_HANDLE_VALUE)
        return failed("create a new file beside", path, cause);
    bool written = write_all(file, contents);
    if (!written)
        failed("write the new", path, cause);
    CloseHandle(file);
    // rename() on Windows refuses a target that exists; this replaces it,
    // a link at the target included, not what the link points to.
    if (written && !MoveFileExW(wide(temporary).c_str(), wide(path).c_str(),
                                MOVEFILE_REPLACE_EXISTING)) {
        written = failed("rename the new file over", path, cause);
    }
    if (!written)
        DeleteFileW(wide(temporary).c_str());
    return written;
}
