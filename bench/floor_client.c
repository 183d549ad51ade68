/* The floor of scripts/compare: what one poll costs at the least. One
 * connect, the watcher's request bytes in one send, the whole response read
 * into one buffer kept from poll to poll, each receive call asking for all
 * the room left and waiting for all of it (so that the process wakes for the
 * end of the stream, not for every segment), the five values found in one
 * pass; one report line per poll in one write, as the watcher prints them.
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

static const char lead[] = "<span class=\"normal\" id=\"";
static const char* const names[] = {"wood", "stone", "iron", "rice"};

struct field {
    const char* at;
    size_t size;
};

/* The text from at up to stop when it is not empty; the field stays unset
 * otherwise. */
static void take_until(struct field* f, const char* at, const char* end, const char* stop)
{
    const char* to = memmem(at, (size_t)(end - at), stop, strlen(stop));
    if (to && to != at) {
        f->at = at;
        f->size = (size_t)(to - at);
    }
}

/* Appends the field and its tab to the line, "?" when unset. */
static char* put(char* line, const struct field* f)
{
    if (f->at) {
        memcpy(line, f->at, f->size);
        line += f->size;
    } else
        *line++ = '?';
    *line++ = '\t';
    return line;
}

/* Takes the field that may start at p, if not yet tried; 1 when one was
 * tried. */
static int look_at(struct field* fields, int* tried, const char* p, const char* end)
{
    const size_t lead_size = sizeof lead - 1;
    if (*p == '<' && (size_t)(end - p) >= lead_size && memcmp(p, lead, lead_size) == 0) {
        p += lead_size;
        for (int i = 0; i < 4; ++i) {
            size_t n = strlen(names[i]);
            if ((size_t)(end - p) >= n + 2 && memcmp(p, names[i], n) == 0 && p[n] == '"' &&
                p[n + 1] == '>') {
                if (tried[i])
                    return 0;
                take_until(&fields[i], p + n + 2, end, "</span>");
                tried[i] = 1;
                return 1;
            }
        }
        return 0;
    }
    if (*p == 'i' && !tried[4] && end - p >= 13 && memcmp(p, "ico_human.gif", 13) == 0) {
        const char* after = memmem(p, (size_t)(end - p), "> ", 2);
        if (after)
            take_until(&fields[4], after + 2, end, " <span");
        tried[4] = 1;
        return 1;
    }
    return 0;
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
            capacity = capacity ? capacity * 2 : 4 << 20;
            buffer = realloc(buffer, capacity);
            if (!buffer)
                return 1;
        }
        ssize_t got = recv(s, buffer + size, capacity - size, MSG_WAITALL);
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
    const char* end = buffer + size;

    /* One pass: blocks of 32 places are tested at once (a loop compilers
     * vectorize) for where the amounts' shared lead or the picture's name
     * may start, by three bytes of each; the first lead of each name
     * counts, and the first picture name. */
    struct field fields[5];
    memset(fields, 0, sizeof fields);
    int tried[5] = {0, 0, 0, 0, 0}, left = 5;
    const char* at = body;
    for (; left > 0 && at < end; at += 32) {
        if (end - at >= 56) {
            unsigned char hit = 0;
            for (int k = 0; k < 32; ++k)
                hit |= (unsigned char)(((at[k] == '<') & (at[k + 11] == '=') & (at[k + 24] == '"')) |
                                       ((at[k] == 'i') & (at[k + 3] == '_') & (at[k + 8] == 'n')));
            if (!hit)
                continue;
        }
        for (const char* p = at; left > 0 && p < at + 32 && p < end; ++p)
            left -= look_at(fields, tried, p, end);
    }

    char line[4096];
    char* p = line + snprintf(line, 32, "%lld\t", (long long)time(NULL));
    for (int i = 0; i < 5; ++i) {
        if (fields[i].at && fields[i].size > 64)
            fields[i].at = NULL;
        p = put(p, &fields[i]);
    }
    *p++ = '\n';
    return write(1, line, (size_t)(p - line)) == p - line ? 0 : 1;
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
