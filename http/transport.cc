#include "http/transport.h"

#include <cstring>

#include "http/limits.h"
#include "http/socket_layer.h"

namespace {

// Starts the socket library before main runs and cleans it up at exit.
struct winsock_startup {
    winsock_startup()
    {
        WSADATA data;
        WSAStartup(0x0101, &data);
    }
    ~winsock_startup() { WSACleanup(); }
} startup;

hostent* look_up(const std::string& host)
{
    hostent* entry = gethostbyname(host.c_str());
    if (entry)
        return entry;
    // A name the resolver does not know may still be a dotted IPv4 address.
    in_addr address;
    address.s_addr = inet_addr(host.c_str());
    if (address.s_addr == INADDR_NONE)
        return nullptr;
    return gethostbyaddr(reinterpret_cast<const char*>(&address), 4, AF_INET);
}

std::string read_until_line_end(int& sock, std::size_t limit, bool keep_end)
{
    std::string line;
    while (line.size() < limit) {
        char byte;
        int got = sock == -1 ? -1 : recv(static_cast<SOCKET>(sock), &byte, 1, 0);
        if (got < 1) {
            close_socket(sock);
            return line;
        }
        bool end = byte == '\n' || byte == '\0';
        if (!end || keep_end)
            line += byte;
        if (end)
            return line;
    }
    return line;
}

} // namespace

void close_socket(int& sock)
{
    if (sock == -1)
        return;
    closesocket(static_cast<SOCKET>(sock));
    sock = -1;
}

bool connect_socket(const std::string& host, int& sock, std::int32_t port)
{
    if (sock == -1)
        return false;
    hostent* entry = look_up(host);
    if (!entry || !entry->h_addr_list || !entry->h_addr_list[0])
        return false;

    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port & 0xFFFF));
    std::memcpy(&address.sin_addr, entry->h_addr_list[0], 4);

    SOCKET s = static_cast<SOCKET>(sock);
    if (!connect_bounded(s, reinterpret_cast<const sockaddr*>(&address), sizeof address,
                         network_timeout_ms)) {
        close_socket(sock);
        return false;
    }
    set_io_timeouts(s, network_timeout_ms);
    return true;
}

std::string read_line(int& sock, std::size_t limit)
{
    return read_until_line_end(sock, limit, false);
}

std::string read_raw_line(int& sock, std::size_t limit)
{
    return read_until_line_end(sock, limit, true);
}
