// Checks on text a server chose, before the program prints it or sends it
// on.
#pragma once

#include <string>

#include "text/pattern.h"

// Valid UTF-8 without a control code point (C0, DEL, C1) and without a
// bidirectional control: such text cannot move the cursor, recolour, or
// reorder what a terminal shows after it.
bool printable_text(const std::string& text);

// The p, ts and cd that find_items captured are each at most 256 bytes: a
// signature is a few dozen, and anything longer would go out again in a
// request line.
bool signed_values_fit(const pattern_match& items);
