/*
 * Splits name=value text without decoding it. split_fields cuts at "&" and find_cookie cuts at
 * ";"; both pass each piece to split_pair, which cuts at the first "=". Only cookie pieces are
 * trimmed of blanks, and both lookups return the first match.
 */
#include "sandbox/fields.h"

namespace {

std::string trim_blanks(const std::string& text)
{
    std::string::size_type start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return std::string();
    std::string::size_type end = text.find_last_not_of(" \t");
    // For example, " a=1\t" gives "a=1", and text made only of blanks gives "".
    return text.substr(start, end - start + 1);
}

field split_pair(const std::string& piece)
{
    field f;
    std::string::size_type equals = piece.find('=');
    // "flag" becomes name "flag" with an empty value, so a lookup for it still succeeds.
    if (equals == std::string::npos) {
        f.name = piece;
    } else {
        f.name = piece.substr(0, equals);
        // Later "="s stay in the value: "a=b=c" gives name "a" and value "b=c".
        f.value = piece.substr(equals + 1);
    }
    return f;
}

} // namespace

std::vector<field> split_fields(const std::string& text)
{
    std::vector<field> fields;
    // Empty text gives no fields at all, but "&" alone gives two empty ones.
    if (text.empty())
        return fields;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type amp = text.find('&', start);
        if (amp == std::string::npos) {
            fields.push_back(split_pair(text.substr(start)));
            return fields;
        }
        fields.push_back(split_pair(text.substr(start, amp - start)));
        // A trailing "&", as in "a=1&", moves start to the size, and the next pass then adds one
        // empty field.
        start = amp + 1;
    }
}

bool find_field(const std::vector<field>& fields, const std::string& name, std::string& value)
{
    for (const field& f : fields) {
        if (f.name == name) {
            value = f.value;
            return true;
        }
    }
    return false;
}

bool find_cookie(const std::string& header, const std::string& name, std::string& value)
{
    std::string::size_type start = 0;
    // Because the test is "<=", a start equal to the size still reads one empty piece. So an empty
    // header, or one ending in ";", yields a piece with an empty name.
    while (start <= header.size()) {
        std::string::size_type semi = header.find(';', start);
        if (semi == std::string::npos)
            semi = header.size();
        // Only the ends of the piece are trimmed, not the blanks around "=": "a = 1" gives name "a
        // " and value " 1".
        field f = split_pair(trim_blanks(header.substr(start, semi - start)));
        if (f.name == name) {
            value = f.value;
            return true;
        }
        start = semi + 1;
    }
    return false;
}
