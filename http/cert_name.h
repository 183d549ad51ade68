// Whether a server's certificate names the host it was asked for, by the
// rule browsers keep: the names of its subjectAltName extension alone (DNS
// names for a host name, IP addresses for an IPv4 or IPv6 address, written
// without brackets), never its common name; a wildcard only as the whole
// left-most label of a name whose rest has two labels or more; no name
// holding a NUL. The Schannel back-end checks with it; OpenSSL is given the
// flags that make its own check the same (tls_openssl_context.cc).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct cert_alt_names {
    std::vector<std::string> dns_names;
    // Each in network order: 4 bytes for IPv4, 16 for IPv6.
    std::vector<std::string> ip_addresses;
};

// The DNS names and IP addresses of a subjectAltName extension's value
// (DER), other kinds of name skipped. False when it is not well formed.
bool read_alt_names(const unsigned char* der, std::size_t size, cert_alt_names& names);

// True when pattern, one DNS name of a certificate, stands for host.
bool dns_name_matches(const std::string& pattern, const std::string& host);

// True when one of names stands for host: a host name, a dotted IPv4
// address or an IPv6 address.
bool names_host(const cert_alt_names& names, const std::string& host);
