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

// Looks at what has arrived, then takes exactly the bytes through the line
// end: the stream stands right after the line, as a reader of one byte at a
// time would leave it, without paying a receive call per byte.
std::string read_until_line_end(int& sock, std::size_t limit, bool keep_end)
{
    std::string line;
    char chunk[65536];
    // Lines are mostly short: a small look is cheap, and it grows while a
    // long line goes on.
    std::size_t look = 512;
    while (line.size() < limit) {
        std::size_t room = limit - line.size();
        int want = static_cast<int>(room < look ? room : look);
        int seen = sock == -1 ? -1 : recv(static_cast<SOCKET>(sock), chunk, want, MSG_PEEK);
        // A signal ends no connection: the bytes are asked for again.
        if (seen < 0 && sock != -1 && interrupted())
            continue;
        if (seen < 1) {
            close_socket(sock);
            return line;
        }
        int take = seen;
        bool end = false;
        for (int i = 0; i < seen; ++i) {
            if (chunk[i] == '\n' || chunk[i] == '\0') {
                take = i + 1;
                end = true;
                break;
            }
        }
        int got = recv(static_cast<SOCKET>(sock), chunk, take, 0);
        if (got < 0 && interrupted())
            continue;
        if (got < 1) {
            close_socket(sock);
            return line;
        }
        if (!end && look < sizeof chunk)
            look *= 2;
        if (got < take) {
            // Fewer bytes than were seen: the line end is still to come.
            line.append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        line.append(chunk, static_cast<std::size_t>(end && !keep_end ? got - 1 : got));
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
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port & 0xFFFF));
    if (!look_up_ipv4(host, address.sin_addr))
        return false;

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
