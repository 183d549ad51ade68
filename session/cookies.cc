#include "session/cookies.h"

#include "text/text.h"

bool has_control_byte(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

namespace {

// A name a terminal shows as it is: printable ASCII, and not so long that
// it fills the progress line.
bool printable_name(const std::string& cookie, std::string::size_type start,
                    std::string::size_type end)
{
    if (end - start > 256)
        return false;
    for (std::string::size_type i = start; i < end; ++i) {
        unsigned char c = static_cast<unsigned char>(cookie[i]);
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

} // namespace

std::string first_piece(const std::string& value)
{
    std::vector<std::string> pieces = split(" ", value);
    return pieces.empty() ? std::string() : pieces[0];
}

std::string mask_cookie(const std::string& cookie)
{
    std::string out;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type end = cookie.find(';', start);
        if (end == std::string::npos)
            end = cookie.size();
        std::string::size_type equals = cookie.find('=', start);
        if (equals < end && printable_name(cookie, start, equals))
            out.append(cookie, start, equals + 1 - start).append("***");
        else if (end > start)
            out += "***";
        if (end == cookie.size())
            return out;
        out += ';';
        start = end + 1;
    }
}

std::vector<std::string> set_cookie_values(const http_client& client)
{
    std::vector<std::string> values;
    header_value_map::const_iterator cookies = client.header_values.find("Set-Cookie");
    if (cookies == client.header_values.end())
        return values;
    for (const std::string& value : cookies->second)
        if (!has_control_byte(value) && first_piece(value).size() <= 4096)
            values.push_back(value);
    return values;
}

void append_cookie_piece(std::string& cookie_line, const std::string& piece)
{
    if (!cookie_line.empty() && !piece.empty() && cookie_line.back() != ';')
        cookie_line += ';';
    cookie_line += piece;
}
