// Interval words, and how an interval argument that is not one was read.
// That reading stays as it always was ("thirty" is 0); the note, on
// standard error, keeps a mistyped interval from polling back to back
// unnoticed.
#pragma once

#include <cstdint>
#include <string>

// True, with value set in seconds, when text is a whole number as written
// ("30", "-1") or a count with a unit: "30s", "5m", "2h", within 32 bits.
bool interval_word(const std::string& text, std::int32_t& value);

// Empty when text is an interval word; otherwise one line such as:
// interval "thirty" read as 0: polls follow one another without a pause
std::string interval_note(const std::string& text, std::int32_t value);
