// A TLS test server on 127.0.0.1 (OpenSSL, native builds only): it serves
// each connection as its script entry says, records each request as it
// arrived after the handshake and counts the handshakes that resumed a
// session and those that did not.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What one connection gets: with a certificate (the name of a pair in
// test_certs(): "server", "expired", ...; or its whole path, without
// ".pem") a handshake and then the answer;
// without one the answer as plain bytes, or, when that is empty too, a
// stall until the client goes.
struct tls_answer {
    std::string cert;
    std::string bytes;
};

typedef std::vector<tls_answer> tls_script;

struct tls_server {
    // One entry per connection, the last one for every later connection.
    // Without resumption the server neither resumes nor issues sessions, so
    // each connection shows its certificate. With tls12 it speaks TLS 1.2 at
    // most, whose resumed handshake the client ends.
    explicit tls_server(const tls_script& answers, bool resumption = true, bool tls12 = false);
    ~tls_server();
    tls_server(const tls_server&) = delete;
    tls_server& operator=(const tls_server&) = delete;

    // The requests so far, decrypted.
    std::vector<std::string> requests();
    // "https://127.0.0.1:PORT" followed by path.
    std::string url(const std::string& path) const;

    int port = 0;
    std::atomic<int> full_handshakes{0}, resumed_handshakes{0}, failed_handshakes{0};

    int listener = -1;
    std::vector<tls_answer> answers;
    void* ctx = nullptr;
    std::mutex lock;
    std::vector<std::string> received;
    std::atomic<bool> stopping{false};
    std::thread worker;
};

// A folder of throw-away certificates made once per test program by
// tests/support/make_certs.sh (ca.pem, server.pem, wrong-name.pem, ...),
// and removed when the program ends.
const std::string& test_certs();
