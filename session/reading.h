// One poll of the village page as every output of the watch takes it: the
// report line, the metrics file and whatever else is told of a poll read
// the same record, so that the five amounts are known in one place.
#pragma once

#include <cstdint>
#include <string>

// The five amounts of the village, in the order of the report line.
enum resource {
    resource_wood,
    resource_stone,
    resource_iron,
    resource_rice,
    resource_population,
    resource_count,
};

// "wood", "stone", "iron", "rice", "population": the ids of the four
// stores on the village page, and the names in the cause lines and the
// metrics file.
extern const char* const resource_names[resource_count];

// What one poll brought back.
enum poll_outcome {
    poll_fields,    // the page showed at least one of the five amounts
    poll_no_fields, // a page came, its head read to the end, but showed none
    poll_no_page,   // the request failed before the end of a response head
};

// An amount as the page showed it. The text is kept exactly: the report
// line prints it byte for byte, whatever the game writes there.
struct shown_amount {
    bool shown = false;
    std::string text;
};

struct village_reading {
    // Seconds since 1970, as the report line gives it.
    std::int64_t time = 0;
    poll_outcome outcome = poll_no_page;
    shown_amount amounts[resource_count];
    // For standard error: why amounts are missing; empty when none is.
    std::string cause;
    // The address asked for, for the line that says the page answers again.
    std::string url;
};

// Whether the amount was shown in plain digits: anything else the page may
// show in its place (the game's "1,000", say) is no number.
bool plain_digits(const shown_amount& amount);

// The amount as a number, for outputs that need one; false when it is not
// plain digits or does not fit.
bool amount_number(const shown_amount& amount, long long& number);

// The five fields of the report line, each with its tab: the amount, or
// "?" where the page did not show it.
std::string report_fields(const village_reading& reading);
