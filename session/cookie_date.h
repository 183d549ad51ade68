// The dates of a cookie's Expires attribute, read as browsers read them
// (RFC 6265, 5.1.1): every form servers have written, from RFC 1123's
// "Sun, 06 Nov 1994 08:49:37 GMT" to "Sunday, 06-Nov-94 08:49:37 GMT" and
// asctime's "Sun Nov  6 08:49:37 1994".
#pragma once

#include <cstdint>
#include <string>

// The date as seconds since 1970 (UTC); false when the text names no
// whole date and time, or one that does not exist (31 February).
bool parse_cookie_date(const std::string& text, std::int64_t& seconds);
