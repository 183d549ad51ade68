/*
 * Reads and writes a connection, going to the TLS functions once a handshake has set c.tls and
 * otherwise to the socket itself. Before each call, wait_for watches both the socket and the stop
 * descriptor, so a deadline or a stopping server ends the call instead of a blocked recv or send.
 */
#include "sandbox/connection.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

#include "sandbox/tls.h"

#ifndef MSG_NOSIGNAL
// Where the flag does not exist it becomes 0 and is dropped from the send.
#define MSG_NOSIGNAL 0
#endif

std::size_t receive_some(connection& c, char* buffer, std::size_t size,
                         clock_type::time_point deadline)
{
    if (c.tls)
        return tls_receive(c, buffer, size, deadline);
    for (;;) {
        // wait_again loops back to wait again. wait_give_up ends the read with 0, the same answer
        // as the end of the stream.
        wait_outcome waited = wait_for(c.fd, POLLIN, c.stop_fd, deadline);
        if (waited == wait_give_up)
            return 0;
        if (waited == wait_again)
            continue;
        ssize_t got = recv(c.fd, buffer, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // The end of the stream and a receive error both come back as 0, so callers cannot tell
        // them apart.
        return got <= 0 ? 0 : static_cast<std::size_t>(got);
    }
}

bool send_all(connection& c, const std::string& data, clock_type::time_point deadline)
{
    if (c.tls)
        return tls_send_all(c, data, deadline);
    std::string::size_type sent = 0;
    while (sent < data.size()) {
        wait_outcome waited = wait_for(c.fd, POLLOUT, c.stop_fd, deadline);
        if (waited == wait_give_up)
            return false;
        if (waited == wait_again)
            continue;
        // Non-blocking per call, so one send never waits past the deadline.
        ssize_t n =
            send(c.fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        // EAGAIN goes back to wait_for, so the retry stays bound by the deadline and the stop
        // descriptor.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            return false;
        // A partial send moves the offset forward, and the rest goes out on the next pass.
        sent += static_cast<std::string::size_type>(n);
    }
    return true;
}
