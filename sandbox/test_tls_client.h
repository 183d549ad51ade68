// For the tests: a small TLS client that checks the world's certificate
// the way a careful client does, against a given root and for 127.0.0.1.
#pragma once

#include <string>

struct tls_answer {
    bool handshake = false; // the handshake finished and the certificate passed
    bool close_notify = false; // the server ended the answer with close_notify
    std::string bytes; // everything the server sent, as it arrived
};

// Connects to 127.0.0.1:port, sends text over TLS and reads until the
// server closes; gives up after ten seconds.
tls_answer tls_round_trip(int port, const std::string& text, const std::string& ca_file);
