// How an interval argument that is not a plain whole number was read. The
// reading itself stays as it always was ("thirty" is 0); the note, on
// standard error, keeps a mistyped interval from polling back to back
// unnoticed.
#pragma once

#include <cstdint>
#include <string>

// Empty when text is the value's own spelling ("30", "-1"); otherwise one
// line such as: interval "thirty" read as 0: polls follow one another
// without a pause
std::string interval_note(const std::string& text, std::int32_t value);
