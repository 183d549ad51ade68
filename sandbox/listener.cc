/*
 * Opens listening sockets and runs one listener's loop. serve polls the listening socket together
 * with stop_fd and accepts a connection. serve_connection then performs the TLS handshake when the
 * listener has a context, reads one request, answers it through the listener's service and logs
 * it. finish_connection then sends close_notify, drains and closes the socket. Connections are
 * handled one after another on the calling thread. Every wait, whether the poll in serve or the
 * drain, also watches stop_fd, so a stopping server ends both.
 */
#include "sandbox/listener.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include "sandbox/tls.h"

namespace {

// After the answer, waits up to a second for the client to close its side,
// so that closing with unread bytes pending cannot reset the connection
// before the client has read the whole answer.
void finish_connection(connection& c)
{
    const int fd = c.fd, stop_fd = c.stop_fd;
    // close_notify has to go out before the write side is shut, because nothing can be sent after
    // SHUT_WR.
    tls_close_notify(c);
    // Half-closing tells the client the answer is complete while its bytes can still be read
    // below.
    shutdown(fd, SHUT_WR);
    clock_type::time_point deadline = clock_type::now() + std::chrono::seconds(1);
    for (;;) {
        long long wait_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now())
                .count();
        if (wait_ms <= 0)
            break;
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        int ready = poll(fds, 2, static_cast<int>(wait_ms));
        if (ready < 0 && errno == EINTR)
            continue;
        // A time-out, a poll error or a stopping server ends the drain early.
        if (ready <= 0 || fds[1].revents != 0)
            break;
        char chunk[16384];
        // What arrives is thrown away. A recv of 0 means the client has closed, which is the point
        // of the wait.
        if (recv(fd, chunk, sizeof chunk, 0) <= 0)
            break;
    }
    tls_free(c);
    close(fd);
}

void log_exchange(std::FILE* to, const listener& l, const http_request& request,
                  const http_response& response)
{
    // The path only: the query and headers may carry secrets. One call a
    // line, so the three services' lines do not mix.
    std::fprintf(to, "sandbox: %s %s %s -> %d %s\n", l.name, request.method.c_str(),
                 request.path.c_str(), response.status, response.note.c_str());
}

clock_type::time_point deadline_after(int seconds)
{
    return clock_type::now() + std::chrono::seconds(seconds);
}

void serve_connection(const listener& l, int fd, int stop_fd, sandbox_state& state,
                      const sandbox_settings& settings)
{
    connection c;
    c.fd = fd;
    c.stop_fd = stop_fd;
    // The handshake gets the same time-out as reading a request. On failure nothing is sent, and
    // the socket closes at once, without the one-second drain.
    if (l.tls && !tls_accept(c, l.tls, deadline_after(settings.read_timeout_seconds))) {
        if (settings.verbose)
            std::fprintf(stderr, "sandbox: %s TLS handshake failed\n", l.name);
        close(fd);
        return;
    }
    http_request request;
    read_outcome outcome = read_request(c, settings.read_timeout_seconds, request);
    // A connection that sent no request gets no answer and no log line, except in verbose mode.
    if (outcome == read_gone) {
        if (settings.verbose)
            std::fprintf(stderr, "sandbox: %s connection ended without a request\n", l.name);
        tls_free(c);
        close(fd);
        return;
    }
    http_response response;
    // A malformed request is answered by bad_request_response and never reaches the service.
    if (outcome == read_malformed) {
        response = bad_request_response();
    } else {
        // A throwing service still yields an answer, and it does not end the serve loop.
        try {
            response = l.service(request, state, settings);
        } catch (const std::exception&) {
            response = html_response(500, "Internal Server Error", "error",
                                     "<p>Something went wrong.</p>", "failed");
        }
    }
    // The result of send_all is ignored, so the exchange is logged and the connection finished
    // whether or not the answer got out.
    send_all(c, serialize_response(response, settings.chunk_bytes),
             deadline_after(settings.read_timeout_seconds));
    // With both a log file and verbose set, each exchange is written twice, once to each.
    if (settings.log_file)
        log_exchange(settings.log_file, l, request, response);
    if (settings.verbose)
        log_exchange(stderr, l, request, response);
    finish_connection(c);
}

} // namespace

int open_listener(const std::string& address, int port, std::string& error)
{
    // sockaddr_storage is large enough for either family, and v6 and v4 are two views of the same
    // zeroed bytes.
    sockaddr_storage bound;
    std::memset(&bound, 0, sizeof bound);
    socklen_t size;
    sockaddr_in6& v6 = reinterpret_cast<sockaddr_in6&>(bound);
    sockaddr_in& v4 = reinterpret_cast<sockaddr_in&>(bound);
    if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        // With port 0 the system picks a free port, and listening_port reads it back.
        v6.sin6_port = htons(static_cast<unsigned short>(port));
        size = sizeof v6;
    } else if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<unsigned short>(port));
        size = sizeof v4;
    } else {
        error = address + ": not an IP address";
        return -1;
    }
    int fd = socket(bound.ss_family, SOCK_STREAM, 0);
    if (fd < 0) {
        error = address + ": " + std::strerror(errno);
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The backlog is 16 pending connections.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&bound), size) != 0 || listen(fd, 16) != 0) {
        error = "port " + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    // Non-blocking, so that a connection gone between poll and accept
    // cannot leave the loop stuck in accept.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // F_SETFD sets the descriptor flags, so the socket does not survive an exec.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

int listening_port(int fd)
{
    sockaddr_storage address;
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
}

void serve(const listener& l, int stop_fd, sandbox_state& state, const sandbox_settings& settings)
{
    for (;;) {
        pollfd fds[2] = {{l.fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        // No time-out: the loop sleeps until a connection or a stop arrives.
        int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // The stop is checked even when a connection is also ready, so stopping takes priority
        // over accepting.
        if (ready < 0 || fds[1].revents != 0)
            return;
        int fd = accept(l.fd, nullptr, nullptr);
        // A failed accept, such as EAGAIN when the client left after the poll, just goes back to
        // polling.
        if (fd < 0)
            continue;
        // OpenSSL reads whole records, which a blocking socket could wait
        // for past the deadline; the plain reads poll before each call.
        if (!l.tls)
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        // This runs to completion before the next poll, including up to a second of draining.
        serve_connection(l, fd, stop_fd, state, settings);
    }
}
