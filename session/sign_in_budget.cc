/*
 * Keeps the times of recent sign-in attempts and derives from them the earliest time the next may
 * start. It also turns Unix times into UTC text with day arithmetic rather than the C library.
 * Each attempt must go through count_sign_in so that next_sign_in_at sees it.
 */
#include "session/sign_in_budget.h"

#include <algorithm>
#include <cstdio>

namespace {

const std::int64_t hour = 3600;
const std::size_t first_hour_allowance = 10;
const std::size_t later_hour_allowance = 3;

// Days since 1970-01-01 to the civil date (the proleptic Gregorian
// calendar), without the C library's time zone state.
void civil_from_days(std::int64_t days, std::int64_t& year, int& month, int& day)
{
    days += 719468;
    // Subtracting first makes the division round down for days before the epoch, not toward zero.
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    std::int64_t of_era = days - era * 146097;
    std::int64_t year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
    std::int64_t day_of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    year = year_of_era + era * 400 + (month <= 2);
}

} // namespace

std::int64_t days_from_civil(std::int64_t year, int month, int day)
{
    year -= month <= 2;
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t year_of_era = year - era * 400;
    std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

void count_sign_in(sign_in_budget& budget, std::int64_t now)
{
    if (budget.attempts.empty())
        budget.run_start = now;
    budget.attempts.push_back(now);
    // Only the newest ten are kept: the first hour needs ten, later hours three.
    if (budget.attempts.size() > first_hour_allowance)
        budget.attempts.erase(budget.attempts.begin());
}

std::int64_t next_sign_in_at(const sign_in_budget& budget, std::int64_t now)
{
    std::size_t count = budget.attempts.size();
    if (count == 0)
        return now;
    std::int64_t next = now;
    // Within the first hour, ten attempts hold the next one until run_start + 3600: with run_start
    // 1000, that is 4600.
    if (now < budget.run_start + hour) {
        if (count < first_hour_allowance)
            return now;
        next = budget.run_start + hour;
    }
    // After that, the third-newest attempt must be an hour old: attempts at 5000, 5200 and 5400
    // allow the next at 8600.
    if (count >= later_hour_allowance)
        next = std::max(next, budget.attempts[count - later_hour_allowance] + hour);
    // A clock set back makes the attempts look newer than they are: the
    // wait stays within an hour of now all the same.
    return std::min(next, now + hour);
}

std::string utc_time_text(std::int64_t unix_time)
{
    // Rounds down, so seconds stays within 0..86399: -1 gives day -1 and second 86399.
    std::int64_t days = unix_time >= 0 ? unix_time / 86400 : -((-unix_time + 86399) / 86400);
    std::int64_t seconds = unix_time - days * 86400;
    std::int64_t year = 0;
    int month = 0, day = 0;
    civil_from_days(days, year, month, day);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d UTC",
                  static_cast<long long>(year), month, day, static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}
