/*
 * A loopback HTTP peer for the fuzz targets, answering on a background thread. peer_expect queues
 * the answers, and each accepted connection takes the next one in order. The thread reads the
 * request, sends the bytes, then ends with a close, a reset or a wait for the client to close.
 * peer_settle waits until the expected number of connections has ended, then checks that no more
 * came and that none was left open. All of this state is shared through one mutex and a condition
 * variable, so a stage calls peer_expect, then the client, then peer_settle.
 */
#include "fuzz/support/peer.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Nothing the peer does may wait longer than this; past it the client is
// taken to have hung on to the connection.
const int patience_ms = 5000;

// Guards every variable below except port and listener, which start sets once before the thread
// exists.
std::mutex lock;
std::condition_variable changed;
std::vector<peer_answer> answers;
std::size_t next_answer = 0;
// Connections closed since the last peer_expect, counted whether or not they had an answer; busy
// is true while one is being served.
int finished = 0;
bool busy = false;
bool kept_open = false;
int port = 0;
int listener = -1;

// Waits until fd has something to read, or the deadline passes.
bool wait_readable(int fd, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // The remaining time is worked out again on each pass, so a poll cut short by EINTR never
        // waits past the deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// Reads the request: the head to its blank line, then as many body bytes
// as its Content-Length names. Closing with unread bytes would send a reset
// instead of the close the answer asks for.
void read_request(int fd)
{
    std::string data;
    std::size_t wanted = std::string::npos;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
    while (wanted == std::string::npos || data.size() < wanted) {
        if (!wait_readable(fd, deadline))
            return;
        char chunk[4096];
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data.append(chunk, static_cast<std::size_t>(n));
        // The head ends at the first "\n\n". For "GET / HTTP/1.1\nContent-Length: 3\n\nabc", blank
        // is 32, so wanted is 34 + 3 = 37, the whole request.
        std::string::size_type blank = data.find("\n\n");
        if (wanted == std::string::npos && blank != std::string::npos) {
            wanted = blank + 2;
            std::string::size_type field = data.find("\nContent-Length: ");
            // A Content-Length that appears only after the blank line is part of the body and is
            // not counted.
            if (field != std::string::npos && field < blank)
                wanted += std::strtoul(data.c_str() + field + 17, nullptr, 10);
        }
    }
}

void send_all(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed client into an error rather than a SIGPIPE that
        // would end the fuzzer.
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

// True when the client closed the connection in time.
bool wait_for_close(int fd)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
    for (;;) {
        if (!wait_readable(fd, deadline))
            return false;
        char chunk[256];
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        // A zero read means the client closed; a reset or any other error also counts as closed.
        if (n == 0 || (n < 0 && errno != EINTR))
            return true;
    }
}

void serve(int fd, const peer_answer& answer)
{
    read_request(fd);
    send_all(fd, answer.bytes);
    if (answer.end == end_reset) {
        // A zero linger time makes the later close send a reset instead of an orderly close.
        linger hard = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    } else if (answer.end == end_stall && !wait_for_close(fd)) {
        std::lock_guard<std::mutex> guard(lock);
        kept_open = true;
    }
}

void run()
{
    // The fuzzer's alarm that watches for slow inputs goes to the thread
    // under test, not to this one.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    for (;;) {
        int fd = accept(listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        // A connection beyond the queued answers is closed with nothing sent, but it still counts
        // in finished, so peer_settle reports it as one too many.
        peer_answer answer = {"", end_close};
        bool have;
        {
            std::lock_guard<std::mutex> guard(lock);
            busy = true;
            have = next_answer < answers.size();
            if (have)
                answer = answers[next_answer++];
        }
        if (have)
            serve(fd, answer);
        close(fd);
        {
            std::lock_guard<std::mutex> guard(lock);
            busy = false;
            ++finished;
        }
        // The notify comes after the lock is released, so peer_settle can take the lock as soon as
        // it wakes.
        changed.notify_all();
    }
}

void start()
{
    // No port is set, so the kernel picks a free one on loopback, and getsockname reads it back.
    listener = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener, 64) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        fail("peer: no loopback listener");
    port = ntohs(address.sin_port);
    std::thread(run).detach();
}

} // namespace

int peer_port()
{
    // Whichever of peer_port or peer_expect is called first starts the listener, and it is started
    // only once.
    static std::once_flag once;
    std::call_once(once, start);
    return port;
}

void peer_expect(const std::vector<peer_answer>& given)
{
    peer_port();
    std::lock_guard<std::mutex> guard(lock);
    answers = given;
    next_answer = 0;
    finished = 0;
    kept_open = false;
}

void peer_settle(int connections)
{
    std::unique_lock<std::mutex> guard(lock);
    // Twice the patience covers one connection spending its full wait reading the request and its
    // full wait for the close.
    if (!changed.wait_for(guard, std::chrono::milliseconds(2 * patience_ms),
                          [connections] { return finished >= connections; }))
        fail("fewer connections than expected, or one never ended");
    // A zero-timeout poll on the listener finds a connection that is queued but not yet accepted.
    pollfd pending = {listener, POLLIN, 0};
    if (finished > connections || busy || poll(&pending, 1, 0) > 0)
        fail("more connections than expected");
    if (kept_open)
        fail("the client left a stalled connection open after its call returned");
    // Clearing the answers means any later, unexpected connection gets no answer.
    answers.clear();
    next_answer = 0;
}

int open_descriptors()
{
    int count = 0;
    // The count includes "." and ".." and the directory's own descriptor; these are the same in
    // each call, so comparing two counts cancels them out. Returns -1 when /proc cannot be read.
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    while (readdir(dir))
        ++count;
    closedir(dir);
    return count;
}

void fail(const char* what)
{
    // Aborting makes the fuzzer record the input as a crash, with this message just before it.
    std::fprintf(stderr, "\n%s\n", what);
    std::abort();
}
