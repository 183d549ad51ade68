// The server side of the fuzz targets: one loopback listener for the whole
// run, answering each connection with the next answer it was given. A
// listener per input would cost a thread and a port every time.
#pragma once

#include <string>
#include <vector>

enum peer_end { end_close, end_reset, end_stall };

struct peer_answer {
    std::string bytes;
    // How the connection ends once the bytes are sent. A stalled one stays
    // open, sending nothing, until the client closes it.
    peer_end end;
};

// The port on 127.0.0.1; the first call starts the peer.
int peer_port();

// The answers for the next connections, in the order they arrive. A
// connection beyond them is closed at once.
void peer_expect(const std::vector<peer_answer>& answers);

// Waits until that many connections since peer_expect are over and drops
// the answers not used. A client may close before its answer comes, so the
// count cannot be awaited otherwise. Aborts when fewer connections came,
// when more did, or when a stalled one was never closed by the client.
void peer_settle(int connections);

// The number of open file descriptors of the process.
int open_descriptors();

// Prints the message and aborts, so that the fuzzer keeps the input.
[[noreturn]] void fail(const char* what);
