#include "cli/password_file.h"

#include <cstdint>

#include "cli/private_file.h"

namespace {

// As at the prompt: a longer password is refused rather than cut short.
const std::size_t longest_password = 4096;

void append_utf8(std::uint32_t code, std::string& out)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The text after a UTF-16 byte-order mark, as UTF-8, up to and with the
// first line end; false when it is not UTF-16 (an odd byte, a lone half of
// a surrogate pair). Notepad's "Unicode" and PowerShell 5's ">" save so.
bool utf16_to_utf8(const std::string& bytes, bool big_endian, std::string& text)
{
    auto unit_at = [&](std::size_t i) {
        unsigned char a = static_cast<unsigned char>(bytes[i]),
                      b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<std::uint32_t>(big_endian ? a << 8 | b : b << 8 | a);
    };
    text.clear();
    std::size_t i = 2;
    for (; i + 1 < bytes.size(); i += 2) {
        std::uint32_t code = unit_at(i);
        if (code >= 0xD800 && code <= 0xDBFF && i + 3 < bytes.size() && unit_at(i + 2) >= 0xDC00 &&
            unit_at(i + 2) <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (unit_at(i + 2) - 0xDC00);
            i += 2;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            return false;
        }
        append_utf8(code, text);
        if (code == '\n')
            return true;
    }
    return i == bytes.size();
}

// Why the first line gives no password; empty when it gives one.
std::string line_fault(const std::string& line, const std::string& content)
{
    if (line.find('\0') != std::string::npos)
        return "its first line holds a NUL byte: saved as UTF-16 without a byte-order mark? "
               "Save it as UTF-8, or as UTF-16 with its mark";
    if (line.size() > longest_password)
        return "the password is longer than 4096 bytes";
    if (line.empty())
        return content.empty() ? "the file is empty" : "the first line is empty";
    return "";
}

} // namespace

bool read_password_file(const std::string& path, std::string& password, std::string& error)
{
    std::string content, reason;
    // The mark, the longest password and its line end, in UTF-16 at most
    // two bytes for each byte of UTF-8.
    if (!read_private_file(path, 2 * (2 + longest_password + 2), content, reason)) {
        error = "password file " + path + ": " + reason;
        return false;
    }
    // Windows editors start the file with a byte-order mark.
    std::string text = content;
    bool little = content.compare(0, 2, "\xFF\xFE") == 0, big = content.compare(0, 2, "\xFE\xFF") == 0;
    if ((little || big) && !utf16_to_utf8(content, big, text))
        reason = "it is not UTF-16 as its byte-order mark says";
    else if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    std::string::size_type end = text.find('\n');
    std::string line = text.substr(0, end);
    if (end != std::string::npos && !line.empty() && line.back() == '\r')
        line.pop_back();
    if (reason.empty())
        reason = line_fault(line, content);
    if (!reason.empty()) {
        error = "password file " + path + ": " + reason;
        return false;
    }
    password = line;
    return true;
}
