#include <string>

#include "http/http_client.h"
#include "http/limits.h"
#include "http/socket_layer.h"
#include "http/transport.h"
#include "text/text.h"

namespace {

// One send call per piece; a blocking send under a time limit may pass only
// part of it, and then the rest follows. False when a send fails.
bool send_piece(int sock, const std::string& piece)
{
    std::string::size_type sent = 0;
    do {
        int n = send(static_cast<SOCKET>(sock), piece.data() + sent,
                     static_cast<int>(piece.size() - sent), send_flags);
        if (n < 0 && interrupted())
            continue;
        if (n < 1)
            return false;
        sent += static_cast<std::string::size_type>(n);
    } while (sent < piece.size());
    return true;
}

void store_header_line(http_client& client, const std::string& line)
{
    // A line without ":" serves as both name and value.
    std::string::size_type colon = line.find(':');
    std::string name = colon == std::string::npos ? line : line.substr(0, colon);
    std::string value = colon == std::string::npos ? line : line.substr(colon + 1);
    if (!value.empty() && value[0] == ' ')
        value.erase(0, 1);
    client.headers[name] = value;
    client.header_values[name].push_back(value);
}

// What a stored head line costs at least, its line end and bookkeeping
// included: a flood of empty lines must not slip under the bound.
const std::size_t line_charge = 64;

void charge(std::size_t& room, const std::string& line)
{
    std::size_t cost = line.size() + line_charge;
    room = cost < room ? room - cost : 0;
}

// Reads the status line and header lines. The head as a whole is held to
// the body limit, so a server cannot fill memory with an endless head.
void read_head(http_client& client, int& sock)
{
    std::size_t room = body_limit_bytes;
    std::string status_line = read_line(sock, room);
    charge(room, status_line);
    std::string::size_type space = status_line.find(' ');
    if (space != std::string::npos)
        client.status = to_int32(status_line.substr(space + 1));

    while (sock != -1) {
        if (room == 0) {
            close_socket(sock);
            break;
        }
        std::string line = read_line(sock, room);
        // A line the bound ended is no blank line, even when only its CR
        // came through: the bound has been reached, and the head ends there.
        bool cut = line.size() >= room;
        charge(room, line);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() && !cut)
            break;
        if (!line.empty())
            store_header_line(client, line);
    }
}

} // namespace

void send_request(http_client& client, const std::string& url, const std::string& request_body,
                  int& sock)
{
    std::string::size_type start = url.compare(0, 7, "http://") == 0 ? 7 : 0;
    std::string::size_type slash = url.find('/', start);
    std::string authority, path;
    if (slash == std::string::npos) {
        // No path after the authority: ask for the root.
        authority = url.substr(start);
        path = "/";
    } else {
        authority = url.substr(start, slash - start);
        path = url.substr(slash);
    }

    std::string host = authority;
    std::int32_t port = 80;
    std::string::size_type colon = authority.find(':');
    if (colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = to_int32(authority.substr(colon + 1));
    }
    exchange(host, path, client, sock, port, request_body);
}

void exchange(const std::string& host, const std::string& path, http_client& client, int& sock,
              std::int32_t port, const std::string& request_body)
{
    client.status = 0;
    client.headers.clear();

    if (client.request_headers.find("Host") == client.request_headers.end())
        client.request_headers["Host"] = host;

    bool post = client.mode == mode_post || (client.mode == mode_auto && !request_body.empty());
    if (post)
        client.request_headers["Content-Length"] = std::to_string(request_body.size());
    client.request_headers["Connection"] = "close";

    std::string request_line = post ? "POST " : "GET ";
    request_line += path;
    if (client.mode == mode_query && !request_body.empty())
        request_line += "?" + request_body;
    request_line += " HTTP/1.1\n";

    SOCKET created = socket(AF_INET, SOCK_STREAM, 0);
    sock = created == INVALID_SOCKET ? -1 : static_cast<int>(created);
    connect_socket(host, sock, port);

    bool sent = sock != -1 && send_piece(sock, request_line);
    for (header_map::const_iterator h = client.request_headers.begin();
         sent && h != client.request_headers.end(); ++h)
        sent = send_piece(sock, h->first + ": " + h->second + "\n");
    sent = sent && send_piece(sock, "\n");
    if (!sent) {
        close_socket(sock);
        return;
    }

    if (client.mode != mode_query && !request_body.empty() && !send_piece(sock, request_body))
        close_socket(sock);

    read_head(client, sock);
}
