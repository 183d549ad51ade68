/* The floor of scripts/compare: what one poll costs at the least. One
 * connect, the watcher's request bytes in one send, the whole response read
 * with large receive calls, the five values found with memmem; one report
 * line per poll, as the watcher prints them.
 *
 *   floor_client [--tls CA_FILE] HOST PORT COOKIE USER_AGENT [POLLS]
 *
 * POLLS 0 or absent: polls until stopped. With --tls each poll goes over
 * TLS (see floor_tls.h), with CR LF line ends as the watcher sends them on
 * https:// hosts. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "floor_tls.h"

static char* buffer;
static size_t capacity;
static struct floor_tls* tls; /* NULL: plain HTTP */

/* Prints the bytes from after lead up to stop, or "?". */
static void print_after(const char* page, size_t size, const char* lead, const char* stop)
{
    const char* at = memmem(page, size, lead, strlen(lead));
    const char* end = at ? memmem(at, size - (size_t)(at - page), stop, strlen(stop)) : NULL;
    if (!at || !end || end == at + strlen(lead)) {
        fputs("?\t", stdout);
        return;
    }
    at += strlen(lead);
    fwrite(at, 1, (size_t)(end - at), stdout);
    fputc('\t', stdout);
}

static int plain_fetch(const struct sockaddr_in* address, const char* request,
                       size_t request_size, size_t* response_size)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0 || connect(s, (const struct sockaddr*)address, sizeof *address) != 0 ||
        send(s, request, request_size, MSG_NOSIGNAL) != (ssize_t)request_size) {
        if (s >= 0)
            close(s);
        return 1;
    }
    size_t size = 0;
    for (;;) {
        if (capacity - size < 65536) {
            capacity = capacity ? capacity * 2 : 1 << 20;
            buffer = realloc(buffer, capacity);
            if (!buffer)
                return 1;
        }
        ssize_t got = recv(s, buffer + size, 65536, 0);
        if (got <= 0)
            break;
        size += (size_t)got;
    }
    close(s);
    *response_size = size;
    return 0;
}

static int poll_once(const struct sockaddr_in* address, const char* request, size_t request_size)
{
    size_t size = 0;
    if (tls ? floor_tls_fetch(tls, address, request, request_size, &buffer, &capacity, &size)
            : plain_fetch(address, request, request_size, &size))
        return 1;

    const char* body = memmem(buffer, size, "\r\n\r\n", 4);
    body = body ? body + 4 : buffer + size;
    size_t body_size = size - (size_t)(body - buffer);
    printf("%lld\t", (long long)time(NULL));
    print_after(body, body_size, "<span class=\"normal\" id=\"wood\">", "</span>");
    print_after(body, body_size, "<span class=\"normal\" id=\"stone\">", "</span>");
    print_after(body, body_size, "<span class=\"normal\" id=\"iron\">", "</span>");
    print_after(body, body_size, "<span class=\"normal\" id=\"rice\">", "</span>");
    const char* human = memmem(body, body_size, "ico_human.gif", 13);
    const char* after = human ? memmem(human, body_size - (size_t)(human - body), "> ", 2) : NULL;
    if (after)
        print_after(after, body_size - (size_t)(after - body), "> ", " <span");
    else
        fputs("?\t", stdout);
    fputc('\n', stdout);
    fflush(stdout);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc > 2 && strcmp(argv[1], "--tls") == 0) {
        tls = floor_tls_new(argv[2]);
        if (!tls)
            return 2;
        argv += 2;
        argc -= 2;
    }
    if (argc < 5) {
        fputs("usage: floor_client [--tls CA_FILE] HOST PORT COOKIE USER_AGENT [POLLS]\n", stderr);
        return 2;
    }
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)atoi(argv[2]));
    if (inet_pton(AF_INET, argv[1], &address.sin_addr) != 1) {
        fputs("floor_client: HOST must be a dotted address\n", stderr);
        return 2;
    }
    /* The bytes the watcher sends for its village page. */
    char request[8192];
    const char* end = tls ? "\r\n" : "\n";
    int request_size = snprintf(request, sizeof request,
                                "GET /village.php HTTP/1.1%sConnection: close%sCookie: %s%s"
                                "Host: %s%sUser-Agent: %s%s%s",
                                end, end, argv[3], end, argv[1], end, argv[4], end, end);
    if (request_size < 0 || (size_t)request_size >= sizeof request)
        return 2;
    long polls = argc > 5 ? atol(argv[5]) : 0;
    for (long i = 0; polls == 0 || i < polls; ++i)
        if (poll_once(&address, request, (size_t)request_size) != 0)
            return 1;
    return 0;
}
