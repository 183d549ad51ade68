// Percent escapes as the services read and write them.
#pragma once

#include <string>

// Decodes %xx escapes in either letter case. "+" stays "+": the services
// never read it as a blank. False on a "%" not followed by two hex digits.
bool percent_decode(const std::string& text, std::string& decoded);

// Escapes every byte but ASCII letters and digits. The platform writes its
// pages with upper-case hex; the watcher sends lower case.
std::string percent_encode(const std::string& text, bool upper_case);
