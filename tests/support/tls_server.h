// A TLS test server on 127.0.0.1 (OpenSSL, native builds only): it serves
// each connection as its script entry says, hostile ones included, records each request as it
// arrived after the handshake and counts the handshakes that resumed a
// session and those that did not.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// How a server that does not simply answer behaves on a connection. The
// slow and silent ones give up after a few seconds (far past the deadlines
// of the tests), so a client that would wait for ever fails instead of
// hanging its test.
enum tls_behaviour {
    tls_answers,
    // Every byte of the server, the handshake's first, one at a time, each
    // after drip_pause_ms.
    tls_drips_handshake,
    // The handshake at once; the answer (in records of 40 bytes) one byte
    // at a time, each after drip_pause_ms, for drip_for_ms, then nothing
    // more, the connection kept open.
    tls_drips_then_stalls,
    // After the client's first bytes, HelloRequest records without end, in
    // the clear, as a server would start a handshake anew (no certificate
    // needed).
    tls_hello_requests,
    // TLS 1.2: after the request a HelloRequest, then the answer.
    tls_renegotiates,
    // The answer and the close notice, then the connection kept open.
    tls_close_notice_then_waits,
};

// What one connection gets: with a certificate (the name of a pair in
// test_certs(): "server", "expired", ...; or its whole path, without
// ".pem") a handshake and then the answer;
// without one the answer as plain bytes, or, when that is empty too, a
// stall until the client goes. version (TLS1_VERSION, ...) is the one
// protocol the server speaks; 0: any it knows.
struct tls_answer {
    std::string cert;
    std::string bytes;
    tls_behaviour behaviour = tls_answers;
    int version = 0;
    int drip_pause_ms = 20;
    int drip_for_ms = 0;
    // What the server does with the protocols the client offers by ALPN:
    // "" ignores them, tls_refuses_alpn refuses them all with the
    // no_application_protocol alert, anything else is the protocol it
    // chooses whatever was offered ("h2", "http/1.1").
    std::string alpn = "";
};

extern const char* const tls_refuses_alpn;

// How long a slow or silent server keeps at it (drips, holds the
// connection): far past any test's deadline and its margin for a loaded
// machine, so that a client that waits for the server is told from one
// that keeps its deadline; short enough that one that would wait for ever
// fails.
const int tls_server_gives_up_ms = 30000;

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
    // The ALPN lists of the handshakes so far that offered one, in their
    // wire form.
    std::vector<std::string> alpn_offers();
    // "https://127.0.0.1:PORT" followed by path.
    std::string url(const std::string& path) const;

    int port = 0;
    std::atomic<int> full_handshakes{0}, resumed_handshakes{0}, failed_handshakes{0};

    int listener = -1;
    std::vector<tls_answer> answers;
    void* ctx = nullptr;
    std::mutex lock;
    std::vector<std::string> received;
    std::vector<std::string> offered_alpn;
    std::atomic<bool> stopping{false};
    std::thread worker;
};

// A folder of throw-away certificates made once per test program by
// tests/support/make_certs.sh (ca.pem, server.pem, wrong-name.pem, ...),
// and removed when the program ends.
const std::string& test_certs();
