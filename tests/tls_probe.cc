// One TLS handshake of this build's back-end, for the tests that run the
// same certificates against both back-ends (the Windows one under Wine):
//
//   tls_probe CA_FILE HOST PORT
//
// connects to 127.0.0.1:PORT, verifies the server for HOST, trusting the
// roots of CA_FILE, sends one request when the handshake passed and reads
// its answer, and prints what came of the handshake (done, not-trusted,
// wrong-host, ...).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "http/socket_layer.h"
#include "http/tls.h"

namespace {

const char* word_of(tls_status status)
{
    switch (status) {
    case tls_done:
        return "done";
    case tls_handshake_failed:
        return "handshake-failed";
    case tls_not_trusted:
        return "not-trusted";
    case tls_wrong_host:
        return "wrong-host";
    case tls_expired:
        return "expired";
    case tls_timed_out:
        return "timed-out";
    case tls_no_library:
        return "no-library";
    case tls_closed:
        return "closed";
    }
    return "?";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: tls_probe CA_FILE HOST PORT\n");
        return 2;
    }
    std::string error;
    std::shared_ptr<tls_context> context = tls_new_context(argv[1], error);
    if (!context) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(std::atoi(argv[3])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!connect_bounded(s, reinterpret_cast<sockaddr*>(&address), sizeof address, 10000)) {
        std::fprintf(stderr, "cannot connect to port %s\n", argv[3]);
        return 2;
    }
    tls_deadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    tls_stream* stream = nullptr;
    tls_status status = tls_connect(*context, static_cast<int>(s), argv[2], 443, deadline, stream);
    if (stream) {
        const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
        // The whole answer is taken, so that the server's writing never
        // meets a closed connection.
        char answer[4096];
        std::size_t got = 0;
        if (tls_send(*stream, request.data(), request.size(), deadline) == tls_done)
            while (tls_receive(*stream, answer, sizeof answer, deadline, got) == tls_done) {
            }
        tls_close(stream);
    }
    closesocket(s);
    std::printf("%s\n", word_of(status));
    return 0;
}
