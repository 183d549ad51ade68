// Byte-string utilities for the session driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Cuts text at every occurrence of delimiter, left to right without
// overlap. Adjacent delimiters give an empty piece, a trailing delimiter
// gives none, the empty text no piece; an empty delimiter cuts nowhere.
std::vector<std::string> split(const std::string& delimiter, const std::string& text);

// Replaces each occurrence of from, scanning left to right and never
// looking back into text already replaced.
std::string replace_all(const std::string& text, const std::string& from, const std::string& to);

// Decimal conversion as the C library does it: leading white space, an
// optional sign, digits up to the first other byte; no digits give 0, and
// values beyond 32 bits are clamped.
std::int32_t to_int32(const std::string& text);

// The value of a hexadecimal digit of either case; -1 for any other byte.
int hex_value(char c);
