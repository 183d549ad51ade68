// The protocol a server chose by ALPN, read from the bytes it sent first in
// a handshake: its ServerHello, which before TLS 1.3 carries that choice in
// the clear. For a security package that does not report a choice it did
// not expect (Wine's reports none when the server chose a protocol that was
// never offered).
#pragma once

#include <string>

// The name in the ALPN extension of the ServerHello that starts bytes (the
// records as received, from the first), or empty: no such extension, no
// whole ServerHello in the records in the clear, or bytes that are not TLS
// records.
std::string server_hello_alpn(const std::string& bytes);
