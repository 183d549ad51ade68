#include "http/ca_file.h"

const char* const ca_file_folder = "it is a folder";
const char* const ca_file_not_regular = "it is not a regular file";
const char* const ca_file_too_large = "it is larger than 4 MiB, more than any bundle of roots";

std::string ca_file_error(const std::string& path, const std::string& reason)
{
    if (reason.empty())
        return "the CA file " + path + " cannot be read or holds no certificate";
    return "the CA file " + path + " cannot be read: " + reason;
}
