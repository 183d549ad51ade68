#include "text/server_text.h"

bool printable_text(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool signed_values_fit(const pattern_match&)
{
    return true;
}
