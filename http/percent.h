// Percent encoding of form values. Only ASCII letters and digits stand as
// themselves; a space is always "%20" and "+" has no meaning of its own.
#pragma once

#include <string>

std::string url_encode(const std::string& text);
std::string url_decode(const std::string& text);
