#include "console/line_output.h"

#include <algorithm>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// Standard output in text mode ends its lines with CR LF, as the console
// streams write them; the handle is written directly, so that is done here.
std::string with_line_ends(int descriptor, const std::string& bytes)
{
    int mode = _setmode(descriptor, _O_BINARY);
    if (mode == -1)
        return bytes;
    _setmode(descriptor, mode);
    if (mode != _O_TEXT)
        return bytes;
    std::string text;
    for (char c : bytes) {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    return text;
}

} // namespace

line_status write_whole(int descriptor, const std::string& line)
{
    const std::string bytes = with_line_ends(descriptor, line);
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (h == INVALID_HANDLE_VALUE)
        return line_not_written;
    // Where the bytes will start on a file on disk, so that a part written
    // before a failure can be taken back.
    LARGE_INTEGER zero = {}, start = {};
    bool seekable =
        GetFileType(h) == FILE_TYPE_DISK && SetFilePointerEx(h, zero, &start, FILE_CURRENT);
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (WriteFile(h, bytes.data() + done, chunk, &written, nullptr) && written > 0) {
            done += written;
            continue;
        }
        DWORD error = GetLastError();
        if (done > 0 && seekable && SetFilePointerEx(h, start, nullptr, FILE_BEGIN))
            SetEndOfFile(h);
        // A pipe whose reader has closed it fails with one of these (Wine
        // gives the last for a pipe of the system beneath it).
        bool reader_gone = error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
                           error == ERROR_PIPE_NOT_CONNECTED;
        return reader_gone ? line_reader_gone : line_not_written;
    }
    return line_written;
}
