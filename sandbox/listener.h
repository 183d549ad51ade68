// A listening socket and the loop that serves it, one connection at a time.
#pragma once

#include <string>

#include "sandbox/options.h"
#include "sandbox/request.h"
#include "sandbox/response.h"
#include "sandbox/state.h"

typedef http_response (*service_function)(const http_request&, sandbox_state&,
                                          const sandbox_settings&);

struct ssl_ctx_st;

struct listener {
    const char* name; // "platform", "proxy" or "world", for the log
    int fd = -1;
    service_function service = nullptr;
    ssl_ctx_st* tls = nullptr; // when set, connections speak TLS only
};

// Listens on address:port (an IPv4 or IPv6 address, as parse_options took
// it) with SO_REUSEADDR, on a free port when port is 0. Returns the socket,
// or -1 with the reason in error.
int open_listener(const std::string& address, int port, std::string& error);

// The port a listening socket took.
int listening_port(int fd);

// Accepts and answers connections until stop_fd becomes readable. Each
// connection carries one request and is closed after the answer; under TLS
// a connection whose handshake fails is closed without one.
void serve(const listener& l, int stop_fd, sandbox_state& state, const sandbox_settings& settings);
