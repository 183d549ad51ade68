// One TLS handshake of this build's back-end, for the tests that run the
// same certificates against both back-ends (the Windows one under Wine):
//
//   tls_probe CA_FILE HOST PORT
//
// connects to 127.0.0.1:PORT, verifies the server for HOST, trusting the
// roots of CA_FILE, sends one request when the handshake passed and reads
// its answer, and prints what came of the handshake (done, not-trusted,
// wrong-host, ...; missing-issuer followed by the issuer's name).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "http/stream_socket.h"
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
    case tls_http2_only:
        return "http2-only";
    case tls_missing_issuer:
        return "missing-issuer";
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
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(std::atoi(argv[3])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    request_deadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    socket_stream sock;
    if (connect_stream(sock, reinterpret_cast<sockaddr*>(&address), sizeof address, deadline) !=
        failure_none) {
        std::fprintf(stderr, "cannot connect to port %s\n", argv[3]);
        return 2;
    }
    tls_stream* stream = nullptr;
    std::string issuer, issuer_address;
    tls_status status = tls_connect(*context, plain_stream(sock), argv[2], 443, deadline, stream, issuer,
                                   issuer_address);
    if (stream) {
        const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
        // The whole answer is taken, so that the server's writing never
        // meets a closed connection.
        byte_stream clear = tls_byte_stream(*stream);
        request_failure failure = failure_none;
        char answer[4096];
        if (clear.send(clear.state, request.data(), request.size(), deadline, failure))
            while (clear.receive(clear.state, answer, sizeof answer, deadline, failure) > 0) {
            }
        tls_close(stream, deadline);
    }
    close_stream(sock);
    if (status == tls_missing_issuer)
        std::printf("%s %s\n", word_of(status), issuer.c_str());
    else
        std::printf("%s\n", word_of(status));
    return 0;
}
