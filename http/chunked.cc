#include "http/chunked.h"

#include <cstdint>
#include <cstring>

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// What may follow the size on its line: nothing, or an extension, which
// begins with ";" after optional blanks. line_end is the LF; a CR before it
// belongs to the line end.
bool extension_or_nothing(const std::string& body, std::size_t from, std::size_t line_end)
{
    if (line_end > from && body[line_end - 1] == '\r')
        --line_end;
    while (from < line_end && (body[from] == ' ' || body[from] == '\t'))
        ++from;
    return from == line_end || body[from] == ';';
}

// Reads the size line at read. False when it is cut or malformed;
// otherwise read moves past its line end.
bool read_size_line(const std::string& body, std::size_t& read, std::size_t& size)
{
    std::size_t line_end = body.find('\n', read);
    if (line_end == std::string::npos)
        return false;
    std::size_t at = read;
    size = 0;
    for (int digit; at < line_end && (digit = hex_value(body[at])) >= 0; ++at) {
        const std::size_t d = static_cast<std::size_t>(digit);
        if (size > (SIZE_MAX - d) / 16)
            return false;
        size = size * 16 + d;
    }
    if (at == read || !extension_or_nothing(body, at, line_end))
        return false;
    read = line_end + 1;
    return true;
}

} // namespace

bool decode_chunked(std::string& body)
{
    // Every chunk's size line is longer than nothing, so the data always
    // moves towards the front and the decoding can be done in place.
    std::size_t read = 0, write = 0;
    bool last = false;
    for (;;) {
        std::size_t size;
        if (!read_size_line(body, read, size))
            break;
        if (size == 0) {
            last = true;
            break;
        }
        std::size_t rest = body.size() - read;
        std::size_t present = size < rest ? size : rest;
        std::memmove(&body[write], body.data() + read, present);
        write += present;
        read += present;
        if (present < size)
            break;
        if (read < body.size() && body[read] == '\r')
            ++read;
        if (read >= body.size() || body[read] != '\n')
            break;
        ++read;
    }
    body.resize(write);
    return last;
}
