/*
 * Does one TLS exchange as a checking client. connect_to opens the socket, the context trusts only
 * ca_file, and the session requires the server's certificate to match the IP 127.0.0.1. The text
 * is then written in a single call, and everything read is returned together with flags for the
 * handshake and close_notify.
 */
#include "sandbox/test_tls_client.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "sandbox/test_client.h"

tls_answer tls_round_trip(int port, const std::string& text, const std::string& ca_file)
{
    tls_answer answer;
    int fd = connect_to(port);
    if (fd < 0)
        return answer;
    // Blocking calls with a time limit keep the client short.
    timeval limit = {10, 0};
    // With these socket timeouts, a silent server makes a blocked SSL_read or SSL_write fail after
    // 10 seconds instead of hanging.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);

    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* tls = nullptr;
    if (context && SSL_CTX_load_verify_locations(context, ca_file.c_str(), nullptr) == 1) {
        // SSL_VERIFY_PEER makes SSL_connect fail unless the server's chain leads to the loaded
        // root.
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        tls = SSL_new(context);
    }
    if (tls && SSL_set_fd(tls, fd) == 1 &&
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls), "127.0.0.1") == 1 &&
        SSL_connect(tls) == 1) {
        answer.handshake = true;
        if (SSL_write(tls, text.data(), static_cast<int>(text.size())) ==
            static_cast<int>(text.size())) {
            char chunk[16384];
            // Reading stops at the first SSL_read that returns 0 or less, whether from a clean
            // close, a cut connection or a timeout; close_notify tells these apart.
            for (int got; (got = SSL_read(tls, chunk, sizeof chunk)) > 0;)
                answer.bytes.append(chunk, static_cast<std::size_t>(got));
            answer.close_notify = (SSL_get_shutdown(tls) & SSL_RECEIVED_SHUTDOWN) != 0;
        }
    }
    SSL_free(tls);
    SSL_CTX_free(context);
    close(fd);
    return answer;
}
