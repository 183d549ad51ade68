/*
 * Builds the temporary name beside a path from random bytes, each byte becoming two lowercase hex
 * digits, high nibble first.
 */
#include "console/replace_file.h"

std::string replacement_path(const std::string& path, const std::string& suffix)
{
    return path + "." + suffix + ".tmp";
}

std::string replacement_suffix(const unsigned char (&bytes)[8])
{
    const char digits[] = "0123456789abcdef";
    std::string suffix;
    for (unsigned char b : bytes) {
        suffix += digits[b >> 4];
        suffix += digits[b & 15];
    }
    return suffix;
}
