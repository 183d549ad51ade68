// TLS on the server side, through OpenSSL: one context for all listeners,
// and each connection's handshake, reads, writes and end.
#pragma once

#include <cstddef>
#include <string>

#include "sandbox/connection.h"

struct ssl_ctx_st;

// The certificate (PEM, any chain after it) and its key, checked against
// each other. nullptr with OpenSSL's reason in error.
ssl_ctx_st* load_tls_server(const std::string& certificate, const std::string& key,
                            std::string& error);
void free_tls_server(ssl_ctx_st* server);

// The handshake on c.fd, which must be non-blocking. On success c.tls is
// set; on failure, at the deadline or when the server stops it stays null.
bool tls_accept(connection& c, ssl_ctx_st* server, clock_type::time_point deadline);

std::size_t tls_receive(connection& c, char* buffer, std::size_t size,
                        clock_type::time_point deadline);
bool tls_send_all(connection& c, const std::string& data, clock_type::time_point deadline);

// Sends close_notify, without waiting for the client's, so that the client
// can tell the answer's end from a cut connection.
void tls_close_notify(connection& c);
void tls_free(connection& c);
