// A relay on 127.0.0.1 between a client and a TLS server on loopback, as an
// attacker on the path would run one: it holds no key and sees ciphertext
// alone, of which it reads only the record headers that anyone can read.
// A thread of its own accepts and serves the connections; the destructor
// stops and joins them all.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum relay_mode {
    // Every byte both ways, as it comes.
    relay_passes,
    // The first passed_connections pass; on the next, the server's first
    // long record (a page: no handshake message or ticket comes near that
    // length) goes to the client in small pieces over drip_ms, and after it
    // nothing more; every later connection gets none of the server's bytes.
    // The client's bytes always reach the server, and a dripped or dropped
    // connection stays open until the client closes it.
    relay_drips_then_drops,
    // Every second long record of the run (the 2nd, 4th, ...) is passed
    // whole and then both sides of its connection are closed: the page's
    // head and the first part of its body arrive, its end never does. The
    // rest passes.
    relay_cuts_every_second,
    // An HTTP proxy's tunnel: the client's CONNECT head is read and kept,
    // answered "200 Connection established", and then every byte passes
    // both ways, to the server port whatever the CONNECT named. What the
    // client sent after the head is kept too.
    relay_tunnels,
    // In the server's first long record of each connection (the page's),
    // one byte of the ciphertext is flipped, as a damaged link would:
    // after the handshake, which the relay leaves whole.
    relay_flips_a_byte,
};

// What the relay has done, for a test to check that its case was met.
struct relay_counts {
    int connections = 0;
    int long_records = 0; // the first long record of each connection
    int dripped = 0;      // connections whose long record began to drip
    int dropped = 0;      // connections that got nothing of the server's
    int cut = 0;          // connections closed after their long record
    int flipped = 0;      // connections whose long record got a flipped byte
    // relay_tunnels: each CONNECT head, and every byte that followed one.
    std::vector<std::string> connect_heads;
    std::string tunneled;
};

struct relay {
    relay(int server_port, relay_mode mode, int passed_connections = 0, int drip_ms = 0);
    ~relay();
    relay(const relay&) = delete;
    relay& operator=(const relay&) = delete;

    relay_counts counts();

    int port = 0;
    const int server_port;
    const relay_mode mode;
    const int passed_connections, drip_ms;

    int listener = -1;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    relay_counts seen;
    std::thread acceptor;
    std::vector<std::thread> connections;
};
