// IP addresses as text and as bytes, apart from any platform's socket
// types: what a host written as an address stands for, found without a
// lookup.
#pragma once

#include <array>
#include <string>

struct ip_address {
    // 4 or 6. An IPv4 address takes the first 4 bytes.
    int version = 4;
    // In network byte order.
    std::array<unsigned char, 16> bytes = {};
};

// An IPv4 address in every form inet_addr reads: four parts ("127.0.0.1")
// or fewer, the last filling the bytes left ("127.1", "2130706433"), each
// in decimal, octal ("0177") or hexadecimal ("0x7f"). Nothing may follow.
bool ipv4_address(const std::string& text, ip_address& address);

// An IPv6 address as RFC 4291 writes it: eight groups of one to four hex
// digits, "::" once for a run of zero groups, the last 32 bits perhaps as
// a dotted IPv4 address ("::ffff:127.0.0.1"). No brackets, no zone.
bool ipv6_address(const std::string& text, ip_address& address);

// A host that is written as an address, IPv4 in any form ipv4_address reads
// or IPv6 without brackets: what the connection, the certificate check and
// the cookies all take for an address rather than a name.
bool host_address(const std::string& host, ip_address& address);
