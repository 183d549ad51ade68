/*
 * Holds the reasons read_ca_file gives and turns a reason into one line of error text, and picks
 * each certificate block out of PEM text as views into that text, so the views are valid only
 * while that string lives unchanged.
 */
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

std::vector<std::string_view> pem_certificates(const std::string& pem)
{
    const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
    std::vector<std::string_view> blocks;
    for (std::string::size_type at = pem.find(begin); at != std::string::npos;) {
        std::string::size_type stop = pem.find(end, at);
        // A BEGIN with no END after it ends the search; blocks found before it are still returned.
        if (stop == std::string::npos)
            break;
        stop += end.size();
        blocks.emplace_back(pem.data() + at, stop - at);
        // Searching on from the END skips any second BEGIN inside a block.
        at = pem.find(begin, stop);
    }
    return blocks;
}
