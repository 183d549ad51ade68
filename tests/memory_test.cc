// Peak memory and time of one request against the worst answers a server
// can give within the bound: each request runs in a process of its own, so
// that its peak is its own, while this one serves the answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "http/http_client.h"
#include "http/socket_layer.h"
#include "tests/support/test_limits.h"

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_SANITIZER 1
#endif
#endif

namespace {

// Sends an answer made piece by piece, so the server holds little of it.
typedef std::function<void(const std::function<bool(const std::string&)>&)> answer_maker;

struct outcome {
    long peak_kib = 0;
    long after_reset_kib = 0;
    double seconds = 0;
    long body = 0;
    long header_values = 0;
};

long resident_kib()
{
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double processor_seconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

outcome measure(const answer_maker& make)
{
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 1);
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    int port = ntohs(address.sin_port);

    int report[2];
    if (pipe(report) != 0)
        return outcome();
    pid_t child = fork();
    if (child == 0) {
        close(listener);
        http_client client = test_client();
        // The child's processor time, which other programs on the machine
        // do not add to: the wait for the server's pieces is not in it.
        double start = processor_seconds();
        fetch("http://127.0.0.1:" + std::to_string(port) + "/", "", client);
        outcome o;
        o.seconds = processor_seconds() - start;
        o.body = static_cast<long>(client.body.size());
        for (const auto& field : client.header_values)
            o.header_values += static_cast<long>(field.second.size());
        rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        o.peak_kib = usage.ru_maxrss;
        reset(client);
        o.after_reset_kib = resident_kib();
        ssize_t written = write(report[1], &o, sizeof o);
        _exit(written == sizeof o ? 0 : 1);
    }
    close(report[1]);
    SOCKET s = accept(listener, nullptr, nullptr);
    close(listener);
    char request[4096];
    recv(s, request, sizeof request, 0);
    make([s](const std::string& piece) {
        std::size_t sent = 0;
        while (sent < piece.size()) {
            ssize_t n = send(s, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    });
    close(s);
    outcome o;
    if (read(report[0], &o, sizeof o) != sizeof o)
        o.peak_kib = -1;
    close(report[0]);
    waitpid(child, nullptr, 0);
    return o;
}

const std::string ok = "HTTP/1.1 200 OK\r\n";

// count bytes of one byte value, in pieces.
bool repeat(const std::function<bool(const std::string&)>& send, char byte, std::size_t count)
{
    std::string piece(65536, byte);
    for (std::size_t sent = 0; sent < count; sent += piece.size())
        if (!send(count - sent < piece.size() ? piece.substr(0, count - sent) : piece))
            return false;
    return true;
}

} // namespace

TEST(memory, worst_answers_stay_within_three_bounds)
{
#ifdef UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizer's own memory would be measured";
#endif
    const std::size_t bound = test_limits.body_bytes;
    struct {
        const char* name;
        answer_maker make;
    } cases[] = {
        {"a head line of the bound",
         [&](const std::function<bool(const std::string&)>& send) {
             send(ok + "X: ") && repeat(send, 'h', bound);
         }},
        {"a head line of the bound without colon",
         [&](const std::function<bool(const std::string&)>& send) {
             send(ok) && repeat(send, 'h', bound);
         }},
        {"300,000 short head lines",
         [&](const std::function<bool(const std::string&)>& send) {
             std::string piece = ok;
             for (int i = 0; i < 300000; ++i) {
                 piece += "X-" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
                 if (piece.size() > 60000 && !send(piece))
                     return;
                 if (piece.size() > 60000)
                     piece.clear();
             }
             send(piece + "\r\nbody");
         }},
        {"a body of line feeds past the bound",
         [&](const std::function<bool(const std::string&)>& send) {
             send(ok + "\r\n") && repeat(send, '\n', bound + 1000);
         }},
        {"a head of half the bound, then a body past it",
         [&](const std::function<bool(const std::string&)>& send) {
             send(ok + "X: ") && repeat(send, 'h', bound / 2) && send("\r\n\r\n") &&
                 repeat(send, '\0', bound + 1000);
         }},
    };
    const long limit_kib = static_cast<long>(3 * bound / 1024) + 8 * 1024;
    for (const auto& c : cases) {
        outcome o = measure(c.make);
        RecordProperty(std::string(c.name) + " peak KiB", static_cast<int>(o.peak_kib));
        std::printf("%s: peak %ld KiB, %ld KiB after reset, %.3f s of processor time, body %ld, %ld header values\n",
                    c.name, o.peak_kib, o.after_reset_kib, o.seconds, o.body, o.header_values);
        EXPECT_GT(o.peak_kib, 0) << c.name;
        EXPECT_LE(o.peak_kib, limit_kib) << c.name;
        // What the answer took is given back once the client is reset.
        EXPECT_LE(o.after_reset_kib, 16 * 1024) << c.name;
        // About a tenth of a second of processor time each; reading a line
        // at a time took a minute and more.
        EXPECT_LT(o.seconds, 10.0) << c.name;
    }
}
