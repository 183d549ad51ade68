/* The https mode of the floor client, over OpenSSL: the certificate checked
 * against a given root and for the dotted address, and the session of the
 * previous poll offered again, as a client that resumes sessions does. */
#pragma once

#include <netinet/in.h>
#include <stddef.h>

struct floor_tls;

/* NULL, with the reason on standard error, when the root cannot be read. */
struct floor_tls* floor_tls_new(const char* ca_file);

/* One connection: handshake, the request in one write, the whole answer
 * into *buffer (grown as needed) up to the server's close. 0 on success. */
int floor_tls_fetch(struct floor_tls* tls, const struct sockaddr_in* address,
                    const char* request, size_t request_size, char** buffer, size_t* capacity, size_t* size);
