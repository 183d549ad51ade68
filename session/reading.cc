/*
 * Reads one poll's amounts for the outputs: plain_digits gates amount_number, which builds the
 * value digit by digit, and report_fields writes each amount or "?" in resource order.
 */
#include "session/reading.h"

const char* const resource_names[resource_count] = {"wood", "stone", "iron", "rice",
                                                    "population"};

bool plain_digits(const shown_amount& amount)
{
    if (!amount.shown || amount.text.empty())
        return false;
    for (char c : amount.text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool amount_number(const shown_amount& amount, long long& number)
{
    // 18 digits always fit in a long long.
    if (!plain_digits(amount) || amount.text.size() > 18)
        return false;
    number = 0;
    for (char c : amount.text)
        number = number * 10 + (c - '0');
    return true;
}

std::string report_fields(const village_reading& reading)
{
    std::string fields;
    for (const shown_amount& amount : reading.amounts)
        fields += (amount.shown ? amount.text : "?") + "\t";
    return fields;
}
