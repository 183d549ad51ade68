/*
 * Runs scripted TCP servers on the loopback for the tests. The constructor opens a listener and
 * starts a worker thread that takes each script in turn: it waits for a connection, reads one
 * request into received under the lock if asked to, plays the steps and closes the connection.
 * stopping is set by the destructor and ends the waits between connections and inside stalls.
 * requests() joins the worker before it reads received. Alongside these, silent_listener fills a
 * listen queue, and small helpers find a free port and build response bytes.
 */
#include "tests/support/loopback_server.h"

#include <chrono>
#include <cstring>

#include "http/socket_layer.h"
#include "http/stream_socket.h"
#include "text/text.h"

#ifndef _WIN32
#include <poll.h>
#endif

namespace {


// Waits up to ms for the socket to become readable.
bool readable(SOCKET s, int ms)
{
    // select takes the highest descriptor plus one; for ms 1500 the limit is 1 s and 500000 µs.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval limit;
    limit.tv_sec = ms / 1000;
    limit.tv_usec = (ms % 1000) * 1000;
    return select(static_cast<int>(s) + 1, &set, nullptr, nullptr, &limit) > 0;
}

// Reads one request: the head up to its blank line, then as many body bytes
// as its Content-Length names.
std::string read_request(SOCKET s)
{
    std::string data;
    std::string::size_type head_end = std::string::npos;
    std::size_t wanted = 0;
    // The whole read is capped at 10 s, so a client that never finishes cannot hold the worker for
    // longer than that.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto last_byte = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        // The read is done once the head is known and wanted body bytes follow it; wanted stays 0
        // when there is no Content-Length.
        if (head_end != std::string::npos && data.size() >= head_end + wanted)
            break;
        if (!readable(s, 100)) {
            // A head that names a length it does not send is not waited for long.
            if (head_end != std::string::npos &&
                std::chrono::steady_clock::now() - last_byte > std::chrono::milliseconds(500))
                break;
            continue;
        }
        last_byte = std::chrono::steady_clock::now();
        char chunk[4096];
        // n is 0 at an orderly close and negative at an error; either one ends the read with what
        // was gathered so far.
        int n = recv(s, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        data.append(chunk, n);
        if (head_end == std::string::npos) {
            // Bare LF or CR LF, as plain requests and CONNECT end their heads.
            std::string::size_type blank = data.find("\n\n"), crlf = data.find("\r\n\r\n");
            if (blank == std::string::npos && crlf == std::string::npos)
                continue;
            // npos is the largest value, so the terminator that was found wins. For "GET /
            // HTTP/1.1\r\nHost: a\r\n\r\nx", crlf is 23 and head_end is 27, the index of "x".
            head_end = blank < crlf ? blank + 2 : crlf + 4;
            // The field only counts after a line feed and inside the head; 17 is the length of
            // "\nContent-Length: ", and up to 12 characters after it go to to_int32.
            std::string::size_type field = data.find("\nContent-Length: ");
            if (field != std::string::npos && field < head_end)
                wanted = static_cast<std::size_t>(to_int32(data.substr(field + 17, 12)));
        }
    }
    return data;
}

void run_script(SOCKET s, const std::vector<server_step>& script, std::atomic<bool>& stopping)
{
    for (const server_step& step : script) {
        switch (step.kind) {
        // Sending runs in a loop because send may write fewer bytes than asked; a failed send ends
        // the script, and the worker then closes the connection.
        case server_step::send_bytes: {
            std::size_t sent = 0;
            while (sent < step.bytes.size()) {
                int n = send(s, step.bytes.data() + sent,
                             static_cast<int>(step.bytes.size() - sent), send_flags);
                if (n <= 0)
                    return;
                sent += static_cast<std::size_t>(n);
            }
            break;
        }
        case server_step::pause_ms:
            std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
            break;
        case server_step::close_now:
            return;
        case server_step::reset_now: {
            // A zero linger time makes the close send a reset.
            linger hard = {1, 0};
            setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard),
                       sizeof hard);
            return;
        }
        case server_step::stall:
            // The client's bytes are read and dropped so that its sends do not block; a recv of 0
            // or less means the client closed, and stopping ends the stall when the server is
            // destroyed.
            while (!stopping) {
                if (!readable(s, 50))
                    continue;
                char byte;
                if (recv(s, &byte, 1, 0) <= 0)
                    return;
            }
            return;
        }
    }
}

} // namespace

int listen_on_loopback(int& port, bool ipv6)
{
    sockaddr_storage address;
    std::memset(&address, 0, sizeof address);
    socklen_t size;
    if (ipv6) {
        sockaddr_in6& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        // The memset has already zeroed the address, so byte 15 alone makes ::1.
        v6.sin6_addr.s6_addr[15] = 1; // ::1
        size = sizeof v6;
    } else {
        sockaddr_in& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        size = sizeof v4;
    }
    SOCKET s = socket(address.ss_family, SOCK_STREAM, 0);
    // port is cleared before any failure path, so the caller sees 0 whenever setup fails; the
    // socket, or INVALID_SOCKET, is still returned for the caller to close.
    port = 0;
    if (s == INVALID_SOCKET)
        return static_cast<int>(s);
    // Binding to port 0 lets the system pick a free port, and getsockname reads that port back
    // into address.
    if (bind(s, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(s, 16) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return static_cast<int>(s);
    port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                      : reinterpret_cast<sockaddr_in&>(address).sin_port);
    return static_cast<int>(s);
}

server_step send_step(const std::string& bytes) { return {server_step::send_bytes, bytes, 0}; }
server_step pause_step(int ms) { return {server_step::pause_ms, "", ms}; }
server_step close_step() { return {server_step::close_now, "", 0}; }
server_step reset_step() { return {server_step::reset_now, "", 0}; }
server_step stall_step() { return {server_step::stall, "", 0}; }

// The listener is opened before the thread starts, so port is set when the constructor returns.
// scripts is captured by copy, so the worker does not depend on the caller's vector.
loopback_server::loopback_server(const std::vector<std::vector<server_step>>& scripts,
                                 bool read_request_first, bool ipv6)
    : ipv6(ipv6)
{
    listener = listen_on_loopback(port, ipv6);
    SOCKET s = static_cast<SOCKET>(listener);
    worker = std::thread([this, s, scripts, read_request_first] {
        for (const std::vector<server_step>& script : scripts) {
            // Polling in 50 ms steps, instead of blocking in accept, lets the destructor's
            // stopping flag end the wait.
            while (!stopping && !readable(s, 50)) {
            }
            if (stopping)
                return;
            SOCKET c = accept(s, nullptr, nullptr);
            if (c == INVALID_SOCKET)
                return;
            // An empty string is still recorded when reading is off, so received keeps one entry
            // per accepted connection.
            std::string request = read_request_first ? read_request(c) : std::string();
            {
                std::lock_guard<std::mutex> guard(lock);
                received.push_back(request);
            }
            run_script(c, script, stopping);
            closesocket(c);
        }
    });
}

// The worker is joined before the listener is closed, so it never polls a closed socket; a step
// that is pausing or sending runs to its end first.
loopback_server::~loopback_server()
{
    stopping = true;
    if (worker.joinable())
        worker.join();
    closesocket(static_cast<SOCKET>(listener));
}

std::vector<std::string> loopback_server::requests()
{
    // The join makes requests() block until the worker ends; while scripts are still waiting for
    // connections that do not come, it waits on.
    if (worker.joinable())
        worker.join();
    std::lock_guard<std::mutex> guard(lock);
    return received;
}

std::string loopback_server::url(const std::string& path) const
{
    return (ipv6 ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(port) + path;
}

silent_listener::silent_listener(const std::string& address_text, int wanted_port)
{
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(wanted_port));
    // On each early return port stays 0, which tells the caller the listener could not be set up.
    if (inet_pton(AF_INET, address_text.c_str(), &address.sin_addr) != 1)
        return;
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    listener = static_cast<int>(s);
    socklen_t size = sizeof address;
    sockaddr* at = reinterpret_cast<sockaddr*>(&address);
    if (s == INVALID_SOCKET || bind(s, at, size) != 0 || listen(s, 0) != 0 ||
        getsockname(s, at, &size) != 0)
        return;
    // A queue of none holds one connection. A second one is started in
    // case the first's last packet is still on its way: the queue is full
    // whichever the system counts.
    socket_stream first;
    request_deadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The first connection goes through the client's own socket layer with a 5 s deadline; if it
    // fails, port stays 0.
    if (connect_stream(first, at, size, deadline) != failure_none)
        return;
    fillers.push_back(static_cast<int>(first.sock));
    SOCKET second = INVALID_SOCKET;
    // The second connect is only started, not waited for; its socket is kept unless it failed
    // outright, so it can hold the queue.
    if (start_connect(at, size, second) != connect_failed)
        fillers.push_back(static_cast<int>(second));
    port = ntohs(address.sin_port);
}

silent_listener::~silent_listener()
{
    for (int filler : fillers)
        closesocket(static_cast<SOCKET>(filler));
    if (listener != static_cast<int>(INVALID_SOCKET))
        closesocket(static_cast<SOCKET>(listener));
}

int unused_port()
{
    int port = 0;
    // The listener is closed at once, so the port was free a moment ago, but nothing keeps another
    // program from taking it afterwards.
    closesocket(static_cast<SOCKET>(listen_on_loopback(port)));
    return port;
}

std::string response(const std::string& status_line, const std::vector<std::string>& header_lines,
                     const std::string& body)
{
    // For status "HTTP/1.1 200 OK", one line "A: b" and body "x", the result is "HTTP/1.1 200
    // OK\r\nA: b\r\n\r\nx".
    std::string text = status_line + "\r\n";
    for (const std::string& line : header_lines)
        text += line + "\r\n";
    return text + "\r\n" + body;
}
