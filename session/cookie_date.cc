/*
 * Reads a cookie Expires date leniently. The text is split on delimiter bytes into tokens, and
 * each token fills the first still-missing field among time, day, month and year. Two-digit years
 * are then widened and impossible dates are rejected. The result is seconds since 1970, built from
 * days_from_civil.
 */
#include "session/cookie_date.h"

#include <vector>

#include "session/sign_in_budget.h"

namespace {

bool delimiter(unsigned char c)
{
    // Tab and the ASCII punctuation ranges are delimiters; letters, digits and ':' are not, so
    // "08:49:37" stays one token.
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
           (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

// From 'at', between least and most digits, followed by the end or a
// byte that is no digit; moves 'at' past them.
bool digits(const std::string& token, std::string::size_type& at, int least, int most, int& value)
{
    int n = 0;
    value = 0;
    // The loop stops at most digits, and the check after it fails when another digit follows, so
    // "123" read with at most 2 digits is refused rather than split.
    while (at < token.size() && digit(token[at]) && n < most) {
        value = value * 10 + (token[at] - '0');
        ++at;
        ++n;
    }
    return n >= least && (at == token.size() || !digit(token[at]));
}

// hh:mm:ss, each one or two digits, then nothing or a byte that is no digit.
bool time_of_day(const std::string& token, int& hour, int& minute, int& second)
{
    std::string::size_type at = 0;
    // For example, "8:49:37" gives 8, 49 and 37, while "08:49" fails when the second colon is
    // missing.
    if (!digits(token, at, 1, 2, hour) || at == token.size() || token[at++] != ':')
        return false;
    if (!digits(token, at, 1, 2, minute) || at == token.size() || token[at++] != ':')
        return false;
    return digits(token, at, 1, 2, second);
}

bool whole_number(const std::string& token, int least, int most, int& value)
{
    std::string::size_type at = 0;
    return digits(token, at, least, most, value);
}

// 1 to 12 for a token that begins with a month's first three letters.
int month_of(const std::string& token)
{
    static const char* const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    // Only the first three letters count, so "November" and "Nov" both give 11, and "no" gives 0.
    if (token.size() < 3)
        return 0;
    std::string start = token.substr(0, 3);
    for (char& c : start)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (int m = 0; m < 12; ++m)
        if (start == names[m])
            return m + 1;
    return 0;
}

bool leap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in(int month, int year)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

} // namespace

bool parse_cookie_date(const std::string& text, std::int64_t& seconds)
{
    std::vector<std::string> tokens;
    std::string::size_type i = 0;
    while (i < text.size()) {
        while (i < text.size() && delimiter(static_cast<unsigned char>(text[i])))
            ++i;
        std::string::size_type start = i;
        while (i < text.size() && !delimiter(static_cast<unsigned char>(text[i])))
            ++i;
        if (i > start)
            tokens.push_back(text.substr(start, i - start));
    }

    bool have_time = false, have_day = false, have_month = false, have_year = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
    // Each token fills the first of these that it fits and that is still
    // missing, in this order.
    for (const std::string& token : tokens) {
        // Order matters: in "Nov 06 94", "06" has no colon and fills the day first, so "94"
        // becomes the year. "1994" never fits the day, because a third digit follows the two the
        // day may take.
        if (!have_time && time_of_day(token, hour, minute, second))
            have_time = true;
        else if (!have_day && whole_number(token, 1, 2, day))
            have_day = true;
        else if (!have_month && (month = month_of(token)) != 0)
            have_month = true;
        else if (!have_year && whole_number(token, 2, 4, year))
            have_year = true;
    }
    if (!have_time || !have_day || !have_month || !have_year)
        return false;
    // 70 to 99 become 1970 to 1999, and 0 to 69 become 2000 to 2069; "94" becomes 1994.
    if (year >= 70 && year <= 99)
        year += 1900;
    else if (year >= 0 && year <= 69)
        year += 2000;
    // The day is checked after widening, because February's length depends on the full year: 29
    // Feb 00 is in 2000, a leap year.
    if (year < 1601 || day < 1 || day > days_in(month, year) || hour > 23 || minute > 59 ||
        second > 59)
        return false;
    // For example, 06 Nov 1994 08:49:37 gives the day count times 86400, plus 28800 + 2940 + 37 =
    // 31777 seconds.
    seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}
