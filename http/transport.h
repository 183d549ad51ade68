// Connecting a socket to a host by name, and reading a connection one line
// at a time. The readers keep no buffer: a byte they have not returned is
// still in the socket, so a connection can be handed from one reader to
// another at any line boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Connects the created socket in sock to host:port. On a failed connect the
// socket is closed and sock is -1; when the host cannot be found sock still
// holds the unconnected socket.
bool connect_socket(const std::string& host, int& sock, std::int32_t port);

// The bytes up to the next LF or NUL, without it. At the end of the stream,
// on a receive error or time-out, the socket is closed, sock set to -1 and
// the bytes read so far returned. Returns early, with sock still open, once
// the line holds limit bytes.
std::string read_line(int& sock, std::size_t limit = SIZE_MAX);

// As read_line, but the LF or NUL that ends the line is kept.
std::string read_raw_line(int& sock, std::size_t limit = SIZE_MAX);

// Closes the socket if sock holds one, and sets sock to -1.
void close_socket(int& sock);
