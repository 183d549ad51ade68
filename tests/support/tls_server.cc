#include "tests/support/tls_server.h"
#include "tests/support/loopback_server.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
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
        // A socket that is not blocking may hold part of a record.
        if (n <= 0 && SSL_get_error(ssl, n) == SSL_ERROR_WANT_READ)
            continue;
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

typedef std::chrono::steady_clock clock_type;

const std::chrono::milliseconds give_up(tls_server_gives_up_ms);

// Holds the connection, reading and dropping what comes, until the client
// goes, the server stops or it gives up.
void hold_until_gone(int c, const std::atomic<bool>& stopping)
{
    auto until = clock_type::now() + give_up;
    char byte[256];
    while (!stopping && clock_type::now() < until)
        if (readable(c, 50) && recv(c, byte, sizeof byte, 0) <= 0)
            return;
}

// Sends bytes one at a time, each after a pause, until all went, the
// client went, or until passes. False unless all went.
bool drip(int c, const char* bytes, std::size_t size, int pause_ms, clock_type::time_point until,
          const std::atomic<bool>& stopping)
{
    for (std::size_t i = 0; i < size; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        if (stopping || clock_type::now() >= until || send(c, bytes + i, 1, MSG_NOSIGNAL) != 1)
            return false;
    }
    return true;
}

// HelloRequest records in the clear, as fast as the client takes them.
void flood_hello_requests(int c, const std::atomic<bool>& stopping)
{
    if (!readable(c, 5000))
        return;
    char hello[4096];
    (void)recv(c, hello, sizeof hello, 0);
    const char record[] = {0x16, 0x03, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
    std::string flood;
    for (int i = 0; i < 1000; ++i)
        flood.append(record, sizeof record);
    timeval limit = {0, 100000};
    setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    auto until = clock_type::now() + give_up;
    while (!stopping && clock_type::now() < until) {
        ssize_t sent = send(c, flood.data(), flood.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return;
    }
}

// The server's bytes go out through a memory BIO, so that they can be
// dripped: the handshake's too, or the answer's alone.
void serve_dripping(SSL* ssl, int c, const tls_answer& a, tls_server& server, bool& handshaken)
{
    const std::atomic<bool>& stopping = server.stopping;
    fcntl(c, F_SETFL, fcntl(c, F_GETFL) | O_NONBLOCK);
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, BIO_new_socket(c, BIO_NOCLOSE), out);
    auto until = clock_type::now() + give_up;
    // Sends what the server wrote so far, dripped or at once.
    auto flush = [&](bool dripped) {
        char* bytes = nullptr;
        long size = BIO_get_mem_data(out, &bytes);
        bool sent = size <= 0 ||
                    (dripped ? drip(c, bytes, static_cast<std::size_t>(size), a.drip_pause_ms, until, stopping)
                             : send(c, bytes, static_cast<std::size_t>(size), MSG_NOSIGNAL) == size);
        (void)BIO_reset(out);
        return sent;
    };
    handshaken = false;
    for (;;) {
        int result = SSL_accept(ssl);
        if (!flush(a.behaviour == tls_drips_handshake))
            return;
        if (result == 1)
            break;
        if (SSL_get_error(ssl, result) != SSL_ERROR_WANT_READ || !readable(c, 5000))
            return;
    }
    handshaken = true;
    ++(SSL_session_reused(ssl) ? server.resumed_handshakes : server.full_handshakes);
    {
        std::lock_guard<std::mutex> guard(server.lock);
        server.received.push_back(read_request(ssl, c));
    }
    // Records of their own, so that one can be whole while the next is not.
    for (std::size_t at = 0; at < a.bytes.size(); at += 40)
        SSL_write(ssl, a.bytes.data() + at, static_cast<int>(std::min<std::size_t>(40, a.bytes.size() - at)));
    until = std::min(until, clock_type::now() + std::chrono::milliseconds(a.drip_for_ms));
    if (flush(true))
        SSL_shutdown(ssl);
    (void)flush(false);
}

// Answers the client's ALPN list as the entry of the connection says.
int choose_protocol(SSL* ssl, const unsigned char** out, unsigned char* out_size,
                    const unsigned char* offered, unsigned int offered_size, void* data)
{
    tls_server& server = *static_cast<tls_server*>(data);
    const tls_answer& a = *static_cast<const tls_answer*>(SSL_get_app_data(ssl));
    {
        std::lock_guard<std::mutex> guard(server.lock);
        server.offered_alpn.emplace_back(reinterpret_cast<const char*>(offered), offered_size);
    }
    if (a.alpn.empty())
        return SSL_TLSEXT_ERR_NOACK;
    if (a.alpn == tls_refuses_alpn)
        return SSL_TLSEXT_ERR_ALERT_FATAL;
    *out = reinterpret_cast<const unsigned char*>(a.alpn.data());
    *out_size = static_cast<unsigned char>(a.alpn.size());
    return SSL_TLSEXT_ERR_OK;
}

} // namespace

const char* const tls_refuses_alpn = "(refuses)";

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
    SSL_CTX_set_alpn_select_cb(server, choose_protocol, this);
    ctx = server;

    listener = listen_on_loopback(port);

    worker = std::thread([this, server] {
        // A client that goes before the answer is written must not end the
        // test program: OpenSSL writes to the socket without MSG_NOSIGNAL.
        // Blocked in this thread alone, the signal reaches no program the
        // tests start.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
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
            if (a.behaviour == tls_hello_requests) {
                flood_hello_requests(c, stopping);
                close(c);
                continue;
            }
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
            SSL_set_app_data(ssl, &a);
            const std::string pair = a.cert[0] == '/' ? a.cert : test_certs() + "/" + a.cert;
            SSL_use_certificate_chain_file(ssl, (pair + ".pem").c_str());
            SSL_use_PrivateKey_file(ssl, (pair + ".key").c_str(), SSL_FILETYPE_PEM);
            if (a.version) {
                // The old protocols need the oldest security level.
                SSL_set_security_level(ssl, 0);
                SSL_set_cipher_list(ssl, "DEFAULT:@SECLEVEL=0");
                SSL_set_min_proto_version(ssl, a.version);
                SSL_set_max_proto_version(ssl, a.version);
            }
            if (a.behaviour == tls_renegotiates)
                SSL_set_max_proto_version(ssl, TLS1_2_VERSION);
            bool handshaken = false;
            if (a.behaviour == tls_drips_handshake || a.behaviour == tls_drips_then_stalls) {
                serve_dripping(ssl, c, a, *this, handshaken);
            } else {
                SSL_set_fd(ssl, c);
                handshaken = SSL_accept(ssl) == 1;
                if (handshaken) {
                    // Counted and kept before the answer goes out: a client
                    // that has it finds them.
                    ++(SSL_session_reused(ssl) ? resumed_handshakes : full_handshakes);
                    std::string request = read_request(ssl, c);
                    {
                        std::lock_guard<std::mutex> guard(lock);
                        received.push_back(request);
                    }
                    if (a.behaviour == tls_renegotiates) {
                        SSL_renegotiate(ssl);
                        SSL_do_handshake(ssl);
                    }
                    SSL_write(ssl, a.bytes.data(), static_cast<int>(a.bytes.size()));
                    SSL_shutdown(ssl);
                }
            }
            if (!handshaken)
                ++failed_handshakes;
            if (a.behaviour != tls_answers && a.behaviour != tls_renegotiates)
                hold_until_gone(c, stopping);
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

std::vector<std::string> tls_server::alpn_offers()
{
    std::lock_guard<std::mutex> guard(lock);
    return offered_alpn;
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
        // At exit a folder left behind is all a failure can cost; a cast to
        // void does not quiet the checked build's warning, a test does.
        std::atexit([] {
            if (std::system(removal.c_str()) != 0) {
            }
        });
        return made;
    }();
    return dir;
}
