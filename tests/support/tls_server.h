// A TLS test server on 127.0.0.1 (OpenSSL, native builds only): it serves
// every connection with one certificate, records each request as it
// arrived after the handshake, answers with fixed bytes and counts the
// handshakes that resumed a session and those that did not.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct tls_server {
    // cert and key: PEM files, as make_test_certs makes them.
    tls_server(const std::string& cert, const std::string& key, const std::string& answer);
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
    std::string answer;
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
