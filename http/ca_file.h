// Reading the CA file of --ca-file for the TLS back-ends: only a regular
// file, opened without waiting, and only as much as a bundle of roots takes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// More than any bundle of roots (the system's is about 200 KiB): a file
// past it is refused rather than read into memory.
const std::size_t ca_file_limit = 4u << 20;

// The whole file in pem. False, with the reason ("" when the file cannot
// be opened or read at all), when it is not a regular file after symbolic
// links (a FIFO, a device, a folder), is larger than ca_file_limit or
// cannot be read.
bool read_ca_file(const std::string& path, std::string& pem, std::string& reason);

// The reasons of read_ca_file.
extern const char* const ca_file_folder;
extern const char* const ca_file_not_regular;
extern const char* const ca_file_too_large;

// The certificates of PEM text, each from its BEGIN line to the end of its
// END line; the text around them is skipped here, at one pass, so that the
// TLS library parses certificates alone.
std::vector<std::string_view> pem_certificates(const std::string& pem);

// The one line that tells why the CA file cannot serve.
std::string ca_file_error(const std::string& path, const std::string& reason);
