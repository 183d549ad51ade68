// Checks on text a server chose, before the program prints it or sends it
// on.
#pragma once

#include <string>

// Valid UTF-8 without a control code point (C0, DEL, C1) and without a
// bidirectional control: such text cannot move the cursor, recolour, or
// reorder what a terminal shows after it.
bool printable_text(const std::string& text);
