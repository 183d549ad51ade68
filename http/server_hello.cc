#include "http/server_hello.h"

#include <cstddef>

namespace {

const int record_handshake = 22;
const int message_server_hello = 2;
const int extension_alpn = 16;

std::size_t number(const std::string& bytes, std::size_t at, std::size_t size)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < size; ++i)
        n = n << 8 | static_cast<unsigned char>(bytes[at + i]);
    return n;
}

// The ALPN name among the extensions of a ServerHello's body, or empty.
std::string alpn_of(const std::string& hello)
{
    // Version and random, then the session id after its length.
    std::size_t at = 2 + 32;
    if (hello.size() < at + 1)
        return "";
    at += 1 + number(hello, at, 1);
    // Cipher suite and compression method, then the extensions' length.
    at += 2 + 1;
    if (hello.size() < at + 2)
        return "";
    std::size_t end = at + 2 + number(hello, at, 2);
    at += 2;
    if (end > hello.size())
        return "";
    while (at + 4 <= end) {
        std::size_t type = number(hello, at, 2), size = number(hello, at + 2, 2);
        at += 4;
        if (at + size > end)
            return "";
        // A list of one length-prefixed name, after the list's length.
        if (type == extension_alpn) {
            if (size < 3 || number(hello, at + 2, 1) + 3 > size)
                return "";
            return hello.substr(at + 3, number(hello, at + 2, 1));
        }
        at += size;
    }
    return "";
}

} // namespace

std::string server_hello_alpn(const std::string& bytes)
{
    // The handshake messages of the whole records in the clear that start
    // bytes: any other record (ChangeCipherSpec, an alert) ends them, as
    // what follows it may be encrypted.
    std::string messages;
    for (std::size_t at = 0; at + 5 <= bytes.size();) {
        std::size_t size = number(bytes, at + 3, 2);
        if (number(bytes, at, 1) != record_handshake || at + 5 + size > bytes.size())
            break;
        messages.append(bytes, at + 5, size);
        at += 5 + size;
    }
    // The first message is the ServerHello; the messages that follow it
    // are none of this.
    if (messages.size() < 4 || number(messages, 0, 1) != message_server_hello)
        return "";
    std::size_t size = number(messages, 1, 3);
    if (messages.size() < 4 + size)
        return "";
    return alpn_of(messages.substr(4, size));
}
