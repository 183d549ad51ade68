// A test server on 127.0.0.1 (or ::1) that records the exact bytes of each request
// and answers with a script: bytes, pauses, a close, a reset or a stall.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct server_step {
    enum kind_t { send_bytes, pause_ms, close_now, reset_now, stall } kind;
    std::string bytes;
    int ms;
};

server_step send_step(const std::string& bytes);
server_step pause_step(int ms);
server_step close_step();
server_step reset_step();
// Keeps the connection open, sending nothing, until the client closes it.
server_step stall_step();

// One script per connection, in the order the connections arrive; the
// server accepts as many connections as there are scripts. With ipv6 it
// listens on ::1 alone; port is 0 when the machine has no IPv6 loopback.
struct loopback_server {
    explicit loopback_server(const std::vector<std::vector<server_step>>& scripts,
                             bool read_request = true, bool ipv6 = false);
    ~loopback_server();
    loopback_server(const loopback_server&) = delete;
    loopback_server& operator=(const loopback_server&) = delete;

    int port = 0;
    // Waits for the scripts to finish, then gives what each connection sent.
    std::vector<std::string> requests();
    // The URL of path on this server.
    std::string url(const std::string& path) const;

    bool ipv6 = false;
    int listener = -1;
    std::mutex lock;
    std::vector<std::string> received;
    std::thread worker;
    std::atomic<bool> stopping{false};
};

// A socket listening on a free port of the loopback (::1 with ipv6), port
// set to it; port is 0 when the machine has no such loopback.
int listen_on_loopback(int& port, bool ipv6 = false);

// A listener on an IPv4 address (another loopback one, say) that never
// accepts: its queue of waiting connections is full, so the system drops
// the first packet of every further connect, as a host that drops packets
// does, and the connect waits on. With port 0 a free port is taken. port is
// 0 when the listener could not be set up.
struct silent_listener {
    silent_listener(const std::string& address, int port);
    ~silent_listener();
    silent_listener(const silent_listener&) = delete;
    silent_listener& operator=(const silent_listener&) = delete;

    int port = 0;
    int listener = -1;
    std::vector<int> fillers;
};

// A port on which nothing listens.
int unused_port();

// The bytes of a response whose head lines end in CRLF.
std::string response(const std::string& status_line, const std::vector<std::string>& header_lines,
                     const std::string& body);
