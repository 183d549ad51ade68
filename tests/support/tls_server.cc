#include "tests/support/tls_server.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool readable(int s, int ms)
{
    pollfd p = {s, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

// The head up to its blank line and as many body bytes as Content-Length
// names; empty when the connection ends or stalls first.
std::string read_request(SSL* ssl, int s)
{
    std::string data;
    std::string::size_type head_end = std::string::npos;
    std::size_t wanted = 0;
    for (int idle = 0; idle < 100;) {
        if (head_end != std::string::npos && data.size() >= head_end + wanted)
            break;
        if (SSL_pending(ssl) == 0 && !readable(s, 100)) {
            ++idle;
            continue;
        }
        char chunk[4096];
        int n = SSL_read(ssl, chunk, sizeof chunk);
        if (n <= 0)
            break;
        data.append(chunk, static_cast<std::size_t>(n));
        if (head_end == std::string::npos) {
            std::string::size_type blank = data.find("\r\n\r\n");
            if (blank == std::string::npos)
                continue;
            head_end = blank + 4;
            std::string::size_type field = data.find("\nContent-Length: ");
            if (field != std::string::npos && field < head_end)
                wanted = std::strtoul(data.c_str() + field + 17, nullptr, 10);
        }
    }
    return data;
}

} // namespace

tls_server::tls_server(const tls_script& answers, bool resumption, bool tls12) : answers(answers)
{
    SSL_CTX* server = SSL_CTX_new(TLS_server_method());
    if (tls12)
        SSL_CTX_set_max_proto_version(server, TLS1_2_VERSION);
    if (!resumption) {
        SSL_CTX_set_session_cache_mode(server, SSL_SESS_CACHE_OFF);
        SSL_CTX_set_num_tickets(server, 0);
        SSL_CTX_set_options(server, SSL_OP_NO_TICKET);
    }
    ctx = server;

    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 16);
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);

    worker = std::thread([this, server] {
        for (std::size_t n = 0; !stopping;) {
            if (!readable(listener, 50))
                continue;
            int c = accept(listener, nullptr, nullptr);
            if (c < 0)
                continue;
            // A client that stalls must not hold the server past its test.
            timeval limit = {5, 0};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            const tls_answer& a = this->answers[std::min(n++, this->answers.size() - 1)];
            if (a.cert.empty()) {
                if (a.bytes.empty())
                    while (!stopping && !(readable(c, 50) && recv(c, &limit, 1, 0) <= 0)) {
                    }
                else
                    (void)send(c, a.bytes.data(), a.bytes.size(), MSG_NOSIGNAL);
                close(c);
                continue;
            }
            SSL* ssl = SSL_new(server);
            const std::string pair = a.cert[0] == '/' ? a.cert : test_certs() + "/" + a.cert;
            SSL_use_certificate_chain_file(ssl, (pair + ".pem").c_str());
            SSL_use_PrivateKey_file(ssl, (pair + ".key").c_str(), SSL_FILETYPE_PEM);
            SSL_set_fd(ssl, c);
            if (SSL_accept(ssl) == 1) {
                ++(SSL_session_reused(ssl) ? resumed_handshakes : full_handshakes);
                std::string request = read_request(ssl, c);
                {
                    std::lock_guard<std::mutex> guard(lock);
                    received.push_back(request);
                }
                SSL_write(ssl, a.bytes.data(), static_cast<int>(a.bytes.size()));
                SSL_shutdown(ssl);
            } else {
                ++failed_handshakes;
            }
            SSL_free(ssl);
            close(c);
        }
    });
}

tls_server::~tls_server()
{
    stopping = true;
    if (worker.joinable())
        worker.join();
    close(listener);
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx));
}

std::vector<std::string> tls_server::requests()
{
    std::lock_guard<std::mutex> guard(lock);
    return received;
}

std::string tls_server::url(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(port) + path;
}

const std::string& test_certs()
{
    static const std::string dir = [] {
        char folder[] = "/tmp/village-watch-certs.XXXXXX";
        std::string made = mkdtemp(folder) ? folder : "";
        std::string command = "'" MAKE_CERTS "' '" + made + "' >/dev/null";
        if (made.empty() || std::system(command.c_str()) != 0)
            std::abort();
        static std::string removal = "rm -rf '" + made + "'";
        std::atexit([] { (void)std::system(removal.c_str()); });
        return made;
    }();
    return dir;
}
