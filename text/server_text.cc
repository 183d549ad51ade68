#include "text/server_text.h"

namespace {

// Code points that change the order in which a terminal shows the text
// around them: the Arabic letter mark, the directional marks, embeddings,
// overrides and isolates.
bool bidi_control(unsigned long c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// The code point that starts at text[i], moving i past it; false when no
// well-formed UTF-8 sequence starts there (overlong forms and surrogates
// included).
bool next_code_point(const std::string& text, std::string::size_type& i, unsigned long& c)
{
    unsigned char lead = static_cast<unsigned char>(text[i]);
    int more = lead < 0x80 ? 0 : lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2
             : lead >= 0xF0 && lead <= 0xF4 ? 3 : -1;
    if (more < 0 || text.size() - i - 1 < static_cast<std::string::size_type>(more))
        return false;
    c = more == 0 ? lead : lead & (0x3F >> more);
    for (int k = 1; k <= more; ++k) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (next & 0x3F);
    }
    i += 1 + more;
    const unsigned long least[] = {0, 0x80, 0x800, 0x10000};
    return c >= least[more] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

} // namespace

bool printable_text(const std::string& text)
{
    std::string::size_type i = 0;
    while (i < text.size()) {
        unsigned long c = 0;
        if (!next_code_point(text, i, c))
            return false;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || bidi_control(c))
            return false;
    }
    return true;
}
