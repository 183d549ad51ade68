#include "tests/support/relay.h"
#include "tests/support/loopback_server.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using steady = std::chrono::steady_clock;

const std::size_t record_header_bytes = 5;
// Handshake messages, tickets and the short answers of a sign-in stay far
// below this; a page of a few tens of KB fills its records to 16 KB.
const std::size_t long_record_bytes = 8192;
const int drip_pieces = 100;
// How often a connection looks whether the relay is stopping.
const int tick_ms = 20;

// What the relay does with the server's bytes of one connection.
enum connection_role { role_pass, role_drip, role_drop, role_cut_if_second, role_flip };

connection_role role_of(const relay& r, int index)
{
    switch (r.mode) {
    case relay_passes:
        return role_pass;
    case relay_drips_then_drops:
        if (index < r.passed_connections)
            return role_pass;
        return index == r.passed_connections ? role_drip : role_drop;
    case relay_cuts_every_second:
        return role_cut_if_second;
    case relay_tunnels:
        return role_pass;
    case relay_flips_a_byte:
        return role_flip;
    }
    return role_pass;
}

int connect_to(int port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(port));
    if (s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

bool send_all(int s, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = send(s, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads what is there; false once the peer has closed or failed.
bool receive_into(int s, std::string& bytes)
{
    char chunk[16384];
    ssize_t n = recv(s, chunk, sizeof chunk, 0);
    if (n <= 0)
        return false;
    bytes.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// Walks the record headers that have arrived, from next_header on; true,
// with the record's span, at the first long one.
bool find_long_record(const std::string& bytes, std::size_t& next_header, std::size_t& start,
                      std::size_t& end)
{
    while (next_header + record_header_bytes <= bytes.size()) {
        std::size_t length = static_cast<unsigned char>(bytes[next_header + 3]) << 8 |
                             static_cast<unsigned char>(bytes[next_header + 4]);
        std::size_t at = next_header;
        next_header += record_header_bytes + length;
        if (length >= long_record_bytes) {
            start = at;
            end = next_header;
            return true;
        }
    }
    return false;
}

// The server's bytes of one connection, and how far the client may have them.
struct server_side {
    std::string bytes;
    std::size_t sent = 0, next_header = 0;
    bool long_found = false;
    std::size_t long_start = 0, long_end = 0;
    steady::time_point drip_start;
    // The end of what the client may get; npos: all there is.
    std::size_t limit = std::string::npos;
    // The byte to flip before it goes; npos: none.
    std::size_t flip_at = std::string::npos;
};

// How much of the server's stream the client may have by now, and when to
// look again.
std::size_t allowed_now(const server_side& side, connection_role role, int drip_ms, int& wait_ms)
{
    wait_ms = tick_ms;
    if (role == role_drop)
        return 0;
    if (role == role_flip)
        return std::min(side.bytes.size(), side.flip_at);
    if (role != role_drip || !side.long_found)
        return std::min(side.bytes.size(), side.limit);
    long long step_ms = drip_ms / drip_pieces > 0 ? drip_ms / drip_pieces : 1;
    long long elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                            steady::now() - side.drip_start).count();
    long long due = std::min<long long>(drip_pieces, elapsed / step_ms);
    if (due < drip_pieces)
        wait_ms = static_cast<int>(std::min<long long>(tick_ms, step_ms - elapsed % step_ms));
    std::size_t length = side.long_end - side.long_start;
    std::size_t dripped = side.long_start + length * static_cast<std::size_t>(due) / drip_pieces;
    return std::min(side.bytes.size(), dripped);
}

void count(relay& r, int relay_counts::*which)
{
    std::lock_guard<std::mutex> guard(r.lock);
    ++(r.seen.*which);
}

// A peer that stops reading must not hold the relay's thread, and with it
// the test that stops the relay.
void bound_sends(int s)
{
    timeval limit = {5, 0};
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Reads the CONNECT head byte by byte, keeps it and answers it; false when
// the client went before its head ended.
bool open_tunnel(relay& r, int client)
{
    std::string head;
    char byte;
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        if (recv(client, &byte, 1, 0) != 1)
            return false;
        head += byte;
    }
    {
        std::lock_guard<std::mutex> guard(r.lock);
        r.seen.connect_heads.push_back(head);
    }
    const std::string answer = "HTTP/1.1 200 Connection established\r\n\r\n";
    return send_all(client, answer.data(), answer.size());
}

void serve_connection(relay& r, int client, int index)
{
    connection_role role = role_of(r, index);
    bound_sends(client);
    if (r.mode == relay_tunnels && !open_tunnel(r, client)) {
        close(client);
        return;
    }
    int server = connect_to(r.server_port);
    if (server >= 0)
        bound_sends(server);
    if (role == role_drop)
        count(r, &relay_counts::dropped);
    server_side side;
    bool server_open = server >= 0;
    while (!r.stopping) {
        if (!side.long_found && find_long_record(side.bytes, side.next_header, side.long_start,
                                                 side.long_end)) {
            side.long_found = true;
            int nth;
            {
                std::lock_guard<std::mutex> guard(r.lock);
                nth = ++r.seen.long_records;
            }
            if (role == role_drip) {
                side.drip_start = steady::now();
                count(r, &relay_counts::dripped);
            } else if (role == role_cut_if_second && nth % 2 == 0) {
                side.limit = side.long_end;
            } else if (role == role_flip) {
                // In the middle of the record's body, far from its header.
                side.flip_at = side.long_start + (side.long_end - side.long_start) / 2;
            }
        }
        if (side.flip_at != std::string::npos && side.flip_at < side.bytes.size()) {
            side.bytes[side.flip_at] = static_cast<char>(side.bytes[side.flip_at] ^ 0x10);
            side.flip_at = std::string::npos;
            count(r, &relay_counts::flipped);
        }
        int wait_ms;
        std::size_t allowed = allowed_now(side, role, r.drip_ms, wait_ms);
        if (allowed > side.sent) {
            if (!send_all(client, side.bytes.data() + side.sent, allowed - side.sent))
                break;
            side.sent = allowed;
        }
        if (side.sent == side.limit) {
            count(r, &relay_counts::cut);
            break;
        }
        // A server that ended passes its end on, unless the client is to
        // be kept waiting.
        if (!server_open && (role == role_pass || role == role_cut_if_second || role == role_flip) &&
            side.sent == side.bytes.size())
            break;

        pollfd ends[2] = {{client, POLLIN, 0}, {server_open ? server : -1, POLLIN, 0}};
        if (poll(ends, 2, wait_ms) < 0)
            break;
        if (ends[0].revents != 0) {
            std::string from_client;
            if (!receive_into(client, from_client))
                break;
            if (r.mode == relay_tunnels) {
                std::lock_guard<std::mutex> guard(r.lock);
                r.seen.tunneled += from_client;
            }
            if (server_open && !send_all(server, from_client.data(), from_client.size()))
                server_open = false;
        }
        if (server_open && ends[1].revents != 0 && !receive_into(server, side.bytes))
            server_open = false;
    }
    close(client);
    if (server >= 0)
        close(server);
}

} // namespace

relay::relay(int server_port, relay_mode mode, int passed_connections, int drip_ms)
    : server_port(server_port), mode(mode), passed_connections(passed_connections), drip_ms(drip_ms)
{
    listener = listen_on_loopback(port);
    acceptor = std::thread([this] {
        int index = 0;
        while (!stopping) {
            pollfd waiting = {listener, POLLIN, 0};
            if (poll(&waiting, 1, tick_ms) <= 0)
                continue;
            int client = accept(listener, nullptr, nullptr);
            if (client < 0)
                continue;
            {
                std::lock_guard<std::mutex> guard(lock);
                ++seen.connections;
            }
            connections.emplace_back(serve_connection, std::ref(*this), client, index++);
        }
    });
}

relay::~relay()
{
    stopping = true;
    if (acceptor.joinable())
        acceptor.join();
    for (std::thread& t : connections)
        t.join();
    close(listener);
}

relay_counts relay::counts()
{
    std::lock_guard<std::mutex> guard(lock);
    return seen;
}
