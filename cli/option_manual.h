// The manual page's entries for the options, in roff, from the table of
// options. Only the build's tool that writes the manual page calls them.
#pragma once

#include <string>

// One paragraph of the table's plain text in roff: `bold` and {italic};
// --name and the whole word value (null for none) set in their faces by
// themselves; each sentence on a line of its own; the characters roff would
// read as requests or escapes escaped. False, with reason, for a mark that
// is not closed.
bool manual_paragraph(const std::string& text, const char* value, std::string& roff,
                      std::string& reason);

// A tagged paragraph for each row of the table. False, with reason, when a
// row's text cannot be written.
bool manual_options(std::string& roff, std::string& reason);
