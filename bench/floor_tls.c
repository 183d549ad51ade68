#include "floor_tls.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

struct floor_tls {
    SSL_CTX* context;
    SSL_SESSION* session; /* the last poll's, offered to the next */
};

struct floor_tls* floor_tls_new(const char* ca_file)
{
    struct floor_tls* tls = calloc(1, sizeof *tls);
    if (!tls)
        return NULL;
    tls->context = SSL_CTX_new(TLS_client_method());
    if (!tls->context || SSL_CTX_load_verify_locations(tls->context, ca_file, NULL) != 1) {
        fprintf(stderr, "floor_client: cannot use %s as the root\n", ca_file);
        SSL_CTX_free(tls->context);
        free(tls);
        return NULL;
    }
    SSL_CTX_set_verify(tls->context, SSL_VERIFY_PEER, NULL);
    /* A session is handed over by hand from poll to poll, not kept in the
     * context's cache. */
    SSL_CTX_set_session_cache_mode(tls->context,
                                   SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    return tls;
}

int floor_tls_fetch(struct floor_tls* tls, const struct sockaddr_in* address, const char* request,
                    size_t request_size, char** buffer, size_t* capacity, size_t* size)
{
    char host[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address->sin_addr, host, sizeof host);
    int s = socket(AF_INET, SOCK_STREAM, 0);
    SSL* ssl = NULL;
    int failed = 1;
    /* A resumed handshake ends with the client's Finished, and the request
     * follows it in a write of its own: without this, Nagle holds the
     * request back until the server's delayed ACK, some 40 ms. */
    int on = 1;
    if (s < 0 || setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 ||
        connect(s, (const struct sockaddr*)address, sizeof *address) != 0)
        goto done;
    ssl = SSL_new(tls->context);
    if (!ssl || SSL_set_fd(ssl, s) != 1 ||
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host) != 1)
        goto done;
    if (tls->session)
        SSL_set_session(ssl, tls->session);
    if (SSL_connect(ssl) != 1 || SSL_write(ssl, request, (int)request_size) != (int)request_size)
        goto done;
    *size = 0;
    for (;;) {
        if (*capacity - *size < 65536) {
            *capacity = *capacity ? *capacity * 2 : 4 << 20;
            *buffer = realloc(*buffer, *capacity);
            if (!*buffer)
                goto done;
        }
        int got = SSL_read(ssl, *buffer + *size, (int)(*capacity - *size));
        if (got <= 0)
            break;
        *size += (size_t)got;
    }
    /* An SSL freed before its shutdown takes the session out of use; the
     * server has closed, so the shutdown is only recorded, not sent. */
    SSL_set_shutdown(ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    /* TLS 1.3 tickets arrive after the handshake: the session is taken
     * once the whole answer has been read. */
    SSL_SESSION_free(tls->session);
    tls->session = SSL_get1_session(ssl);
    failed = 0;
done:
    if (failed)
        ERR_print_errors_fp(stderr);
    SSL_free(ssl);
    if (s >= 0)
        close(s);
    return failed;
}
